// The addresses an image of a body may have: an attachment of the service
// (the in-site form written into bodies), a pasted image held inline until the
// note is saved, and an object address made by this page for bytes it read.
// Anything else (a script address, another kind of data address, another
// site) is no image of a body.

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';
const ATTACHMENT_IMAGE = new RegExp(`^/api/attachments/${UUID}(?:[?#].*)?$`, 'i');
const PASTED_IMAGE = /^data:image\/(?:png|jpeg|gif|webp);base64,[a-z0-9+/]*={0,2}$/i;
const OBJECT_ADDRESS = /^blob:/i;

export function isAllowedImageSource(src: unknown): boolean {
  if (typeof src !== 'string') return false;
  const address = src.trim();
  return ATTACHMENT_IMAGE.test(address) || PASTED_IMAGE.test(address) || OBJECT_ADDRESS.test(address);
}
