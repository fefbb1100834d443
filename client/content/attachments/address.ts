const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const ATTACHMENT_TAIL = /(?:^|\/)api\/attachments\/([0-9a-f-]{36})(?:[?#].*)?$/i;
const ATTACHMENT_PATH = /\/api\/attachments\/([0-9a-f-]{36})$/i;
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/** Whether a text is a UUID in its 36-character form (either case). */
export function isUuid(value: string): boolean {
  return UUID.test(value);
}

/** The attachment address written into a body for an attachment id. */
export function attachmentAddress(id: string): string {
  return `/api/attachments/${id}`;
}

/**
 * The attachment id (lower case) that an address in a body points at, or undefined.
 *
 * A relative address is resolved against the page; an absolute one (with a scheme, or
 * beginning with "//") counts only when it lands on the service's origin, so a link to
 * the same path on another site is an ordinary link. `serviceOrigin` empty means the
 * service is the page's own origin.
 */
export function attachmentIdOfAddress(
  address: string,
  pageAddress: string,
  serviceOrigin: string,
): string | undefined {
  const candidate = address.trim();
  const tail = ATTACHMENT_TAIL.exec(candidate);
  if (!tail || !isUuid(tail[1])) return undefined;

  const absolute = HAS_SCHEME.test(candidate) || candidate.startsWith('//');
  let resolved: URL;
  try {
    resolved = new URL(candidate, pageAddress);
  } catch {
    return undefined;
  }
  if (absolute) {
    let expectedOrigin: string;
    try {
      expectedOrigin = new URL(serviceOrigin || pageAddress).origin;
    } catch {
      return undefined;
    }
    // Addresses of non-web schemes all have the opaque origin "null": never a match.
    if (expectedOrigin === 'null' || resolved.origin !== expectedOrigin) return undefined;
  }
  const path = ATTACHMENT_PATH.exec(resolved.pathname);
  if (!path || !isUuid(path[1])) return undefined;
  return path[1].toLowerCase();
}
