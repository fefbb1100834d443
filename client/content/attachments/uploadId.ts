/** A new random version-4 UUID, for the upload of a chosen file. */
export function randomUploadId(): string {
  return crypto.randomUUID();
}

/**
 * The upload id of the k-th pasted image of a save: a name-based (version 5 layout)
 * UUID from SHA-256 over account, scope, k, type and data, so that retrying the same
 * save reuses the same ids and the service answers the attachments it already has.
 */
export async function derivedUploadId(
  accountId: string,
  scope: string,
  index: number,
  type: string,
  data: string,
): Promise<string> {
  const text = [accountId, scope, String(index), type.toLowerCase(), data].join('\u0000');
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  const bytes = digest.slice(0, 16);
  bytes[6] = (bytes[6] & 0x0f) | 0x50;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
