// The Android back key. The page registers at most one handler; it reports
// whether it closed something. When it did not, or none is registered (for
// example on the sign-in page), the back key leaves the app.

import { androidPlugin } from './bridges';

export type BackHandler = () => boolean;

let handler: BackHandler | null = null;

/** Registers the back handler; returns the function that removes it again. */
export function registerBackHandler(next: BackHandler): () => void {
  handler = next;
  return () => {
    if (handler === next) handler = null;
  };
}

/** Runs the registered handler; true when it closed something. */
export function handleBackKey(): boolean {
  try {
    return handler ? handler() : false;
  } catch (error) {
    console.error('back handler failed', error);
    return true;
  }
}

let installed = false;

/** Connects the Android shell's back key to the handler (once, at start). */
export async function installBackKey(): Promise<void> {
  const app = androidPlugin('App');
  if (installed || !app || typeof app.addListener !== 'function') return;
  installed = true;
  await app.addListener('backButton', () => {
    if (!handleBackKey() && typeof app.exitApp === 'function') void app.exitApp();
  });
}
