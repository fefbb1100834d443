// Typed access to the objects the native shells put into the page. Only the
// adapters in this folder touch them; views call the adapters.

/** The desktop host's bridge, injected before any page script runs. */
export interface MelloraHostBridge {
  /** Runs a host command; rejects with the host's (English) failure text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a host event; returns the unsubscribe function. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

/** A listener handle as the Android shell's plug-ins return it. */
export interface PluginListenerHandle {
  remove(): Promise<void> | void;
}

/** The Android shell's plug-in object: methods plus `addListener`. */
export interface AndroidPlugin {
  addListener?(
    event: string,
    handler: (payload: any) => void,
  ): Promise<PluginListenerHandle> | PluginListenerHandle;
  [method: string]: any;
}

/** The Android shell's native bridge. */
export interface AndroidNativeBridge {
  isNativePlatform?(): boolean;
  getPlatform?(): string;
  Plugins?: Record<string, AndroidPlugin | undefined>;
}

declare global {
  interface Window {
    __MELLORA_HOST__?: MelloraHostBridge;
    Capacitor?: AndroidNativeBridge;
  }
}

function pageWindow(): Window | undefined {
  return typeof window === 'undefined' ? undefined : window;
}

/** The desktop host's bridge, or null outside the desktop host. */
export function hostBridge(): MelloraHostBridge | null {
  const bridge = pageWindow()?.__MELLORA_HOST__;
  return typeof bridge === 'object' && bridge !== null ? bridge : null;
}

/** The Android shell's native bridge, when it reports the Android platform. */
export function androidBridge(): AndroidNativeBridge | null {
  const bridge = pageWindow()?.Capacitor;
  if (typeof bridge !== 'object' || bridge === null) return null;
  try {
    const native = typeof bridge.isNativePlatform === 'function' ? bridge.isNativePlatform() : false;
    const platform = typeof bridge.getPlatform === 'function' ? bridge.getPlatform() : '';
    return native && platform === 'android' ? bridge : null;
  } catch {
    return null;
  }
}

/** One of the Android shell's plug-ins, or null when it is not there. */
export function androidPlugin(name: string): AndroidPlugin | null {
  const plugin = androidBridge()?.Plugins?.[name];
  return typeof plugin === 'object' && plugin !== null ? plugin : null;
}
