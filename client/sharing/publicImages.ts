// In-site images of a publicly shared body: found, fetched with the link's
// token and pointed at local object addresses.

const UUID = '[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}';
const IMAGE_RE = new RegExp(`(!\\[[^\\]]*\\]\\(\\s*)/api/attachments/(${UUID})((?:\\s+(?:"[^"]*"|'[^']*'))?\\s*\\))`, 'gi');

/** The distinct attachment ids (lower-cased) of the body's in-site images. */
export function publicImageIds(body: string): string[] {
  const ids = new Set<string>();
  for (const match of body.matchAll(IMAGE_RE)) ids.add(match[2].toLowerCase());
  return [...ids];
}

/** The body with each in-site image whose id has an object address pointed at it. */
export function withObjectAddresses(body: string, addresses: ReadonlyMap<string, string>): string {
  return body.replace(IMAGE_RE, (whole, head: string, id: string, tail: string) => {
    const address = addresses.get(id.toLowerCase());
    return address ? `${head}${address}${tail}` : whole;
  });
}
