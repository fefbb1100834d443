// Start-up routing by the address fragment. Mail links open the client with
// `#verify-email/<token>` or `#reset-password/<token>`, public share links
// with `#share/<token>`; anything else is the application.

export type Route =
  | { page: 'reset-password'; token: string }
  | { page: 'verify-email'; token: string }
  | { page: 'share'; token: string }
  | { page: 'app' };

const MAIL_TOKEN = '[A-Za-z0-9_-]{32,128}';
const RESET = new RegExp(`^#reset-password/(${MAIL_TOKEN})$`);
const VERIFY = new RegExp(`^#verify-email/(${MAIL_TOKEN})$`);
const SHARE = /^#share\/([A-Za-z0-9_-]{43})$/;

/** The page for an address fragment (as `location.hash` gives it, with "#"). */
export function parseRoute(hash: string): Route {
  let match = RESET.exec(hash);
  if (match) return { page: 'reset-password', token: match[1] };
  match = VERIFY.exec(hash);
  if (match) return { page: 'verify-email', token: match[1] };
  match = SHARE.exec(hash);
  if (match) return { page: 'share', token: match[1] };
  return { page: 'app' };
}

/**
 * Removes the fragment without adding a history entry, and tells the router
 * (replaceState fires no hashchange of its own).
 */
export function clearFragment(): void {
  const { pathname, search } = window.location;
  window.history.replaceState(window.history.state, '', `${pathname}${search}`);
  window.dispatchEvent(new HashChangeEvent('hashchange'));
}
