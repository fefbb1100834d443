// Entry of the page bundle that the shared-note rendering test loads into
// Chromium without the application around it.
import { renderSharedNote } from '../client/sharing/safeRender';

declare global {
  interface Window {
    melloraShared: { renderSharedNote: typeof renderSharedNote };
  }
}

window.melloraShared = { renderSharedNote };
