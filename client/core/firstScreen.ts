// Background work that waits until the main window's first screen is drawn
// (the month's counts have come, or failed) and the window has been idle a
// moment, so that it neither delays that screen nor fetches code the screen
// does not need: the Markdown reader for exact previews, storing the local
// copy of a new user. The main window reports the moment; work asked for when
// no main window reports it runs after a while. The offline cache refresh
// starts as soon as the moment is reported: it only needs the screen's own
// requests answered first, and its notice, shown above the lists until it
// ends, must be gone before the user is at work in them.

export const FIRST_SCREEN_FALLBACK_MS = 5_000;
/** How long after the first screen is drawn the deferred work may start (then when idle). */
export const AFTER_FIRST_SCREEN_MS = 1_000;

let settled = false;
let reported = false;
const listeners = new Set<() => void>();
const reportListeners = new Set<() => void>();

function settle(): void {
  if (settled) return;
  settled = true;
  for (const listener of [...listeners]) listener();
  listeners.clear();
}

/** Called by the main window once its first screen is drawn; the deferred work starts a moment later, when idle. */
export function markFirstScreenDrawn(): void {
  if (reported || settled) return;
  reported = true;
  for (const listener of [...reportListeners]) listener();
  setTimeout(() => {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(settle, { timeout: 2_000 });
    else settle();
  }, AFTER_FIRST_SCREEN_MS);
}

/** Whether the first screen has been reported drawn (it stays so); work that only waits for the screen's own requests starts then. */
export function firstScreenReported(): boolean {
  return reported || settled;
}

/** Calls `listener` when the first screen is reported drawn; returns the unsubscribe. */
export function subscribeFirstScreenReported(listener: () => void): () => void {
  reportListeners.add(listener);
  return () => reportListeners.delete(listener);
}

/** Whether the deferred work may run (it stays so). */
export function firstScreenSettled(): boolean {
  return settled;
}

/** Calls `listener` when the deferred work may run; returns the unsubscribe. */
export function subscribeFirstScreen(listener: () => void): () => void {
  if (settled) return () => undefined;
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Resolves once the deferred work may run, or `fallbackMs` after the call. */
export function afterFirstScreen(fallbackMs = FIRST_SCREEN_FALLBACK_MS): Promise<void> {
  if (settled) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(done, fallbackMs);
    const unsubscribe = subscribeFirstScreen(done);
    function done() {
      clearTimeout(timer);
      unsubscribe();
      resolve();
    }
  });
}

/** Sets whether the deferred work may run; a test starts each case from a fresh state. */
export function installFirstScreenDrawn(value: boolean): void {
  reported = false;
  if (value) settle();
  else settled = false;
  for (const listener of [...reportListeners]) listener();
}
