// Public links: `<share origin>/#share/<token>`. The token comes only from
// the service; the client never makes or keeps one.

export const INVALID_TOKEN_TEXT = 'Invalid shared note token.';

const TOKEN_RE = /^[A-Za-z0-9_-]{43}$/;

export function isShareToken(value: unknown): value is string {
  return typeof value === 'string' && TOKEN_RE.test(value);
}

/** The origin links are built on: the build setting's origin part, else the page's own. */
export function shareOrigin(setting: string = __PUBLIC_SHARE_ORIGIN__, pageOrigin: string = window.location.origin): string {
  const trimmed = setting.trim();
  if (trimmed) {
    try {
      return new URL(trimmed).origin;
    } catch {
      // An unusable setting falls back to the page, as an empty one does.
    }
  }
  return pageOrigin;
}

/** The public link of a token. Throws for anything that is not a token. */
export function shareLink(token: string, origin: string = shareOrigin()): string {
  if (!isShareToken(token)) throw new Error(INVALID_TOKEN_TEXT);
  return `${origin}/#share/${token}`;
}
