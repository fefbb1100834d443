// Background work that waits until the main window's first screen is drawn
// (the month's counts have come, or failed), so that it neither delays that
// screen nor fetches code the screen does not need: storing the local copy
// of a new user, the offline cache refresh. The main window reports the
// moment; work asked for when no main window reports it runs after a while.

export const FIRST_SCREEN_FALLBACK_MS = 5_000;

let drawn = false;
const listeners = new Set<() => void>();

/** Called by the main window once its first screen is drawn. */
export function markFirstScreenDrawn(): void {
  if (drawn) return;
  drawn = true;
  for (const listener of [...listeners]) listener();
  listeners.clear();
}

/** Whether the first screen was drawn (it stays so). */
export function firstScreenDrawn(): boolean {
  return drawn;
}

/** Calls `listener` when the first screen is drawn; returns the unsubscribe. */
export function subscribeFirstScreen(listener: () => void): () => void {
  if (drawn) return () => undefined;
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Resolves once the first screen is drawn, or `fallbackMs` after the call. */
export function afterFirstScreen(fallbackMs = FIRST_SCREEN_FALLBACK_MS): Promise<void> {
  if (drawn) return Promise.resolve();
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

/** Sets whether the first screen counts as drawn; a test starts each case from a fresh state. */
export function installFirstScreenDrawn(value: boolean): void {
  if (value) markFirstScreenDrawn();
  else drawn = false;
}
