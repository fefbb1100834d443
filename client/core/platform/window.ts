// Window controls of the desktop host: the frameless window's buttons and
// its drag regions. Outside the desktop host there are none.

import { hostBridge } from './bridges';

export interface WindowControls {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  close(): Promise<void>;
  /** Starts moving the window with the pointer; call from a primary-button press. */
  startDragging(): Promise<void>;
  /** Runs `callback` after every window resize; returns the unsubscribe. */
  onResize(callback: () => void): () => void;
}

/**
 * A window operation failed in the host. Its message is empty on purpose: the
 * host's own failure texts are English and are not shown to users, so the
 * views show their fixed sentence. The host's text is the `cause`.
 */
export class WindowOperationError extends Error {
  override readonly name = 'WindowOperationError';
  constructor(cause: unknown) {
    super('', { cause });
  }
}

/** The desktop window's controls, or null outside the desktop host. */
export function windowControls(): WindowControls | null {
  const bridge = hostBridge();
  if (!bridge) return null;
  const invoke = async (command: string): Promise<unknown> => {
    try {
      return await bridge.invoke(command);
    } catch (error) {
      throw new WindowOperationError(error);
    }
  };
  const run = async (command: string) => {
    await invoke(command);
  };
  return {
    minimize: () => run('window_minimize'),
    toggleMaximize: () => run('window_toggle_maximize'),
    isMaximized: async () => (await invoke('window_is_maximized')) === true,
    close: () => run('window_close'),
    startDragging: () => run('window_start_dragging'),
    onResize: (callback) => {
      window.addEventListener('resize', callback);
      return () => window.removeEventListener('resize', callback);
    },
  };
}
