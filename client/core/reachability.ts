// Whether the note service could be reached, as the requests of this page
// found it. A request that could not reach the service (or met a failure on
// the service's side) marks it unreachable; the next answer from the service
// marks it back and tells the listeners once, so that recovery (reading the
// session again, replaying drafts) follows the first successful request
// instead of waiting for a timer.
//
// The page has one instance (`serviceReachability()`); the functions below
// delegate to it. A test installs a fresh instance for each case.

export class ServiceReachability {
  private unreachable = false;
  private readonly listeners = new Set<() => void>();

  /** A request found the service unreachable. */
  noteUnreachable(): void {
    this.unreachable = true;
  }

  /** The service answered a request. */
  noteAnswered(): void {
    if (!this.unreachable) return;
    this.unreachable = false;
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (error) {
        console.error('service-back listener failed', error);
      }
    }
  }

  /** Runs `listener` whenever the service answers again after being unreachable; returns the unsubscribe. */
  onBack(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

let app = new ServiceReachability();

/** The page's instance. */
export function serviceReachability(): ServiceReachability {
  return app;
}

/** Makes `reachability` the page's instance (a test starts each case with a fresh one). */
export function installServiceReachability(reachability: ServiceReachability): void {
  app = reachability;
}

export function noteServiceUnreachable(): void {
  app.noteUnreachable();
}

export function noteServiceAnswered(): void {
  app.noteAnswered();
}

export function onServiceBack(listener: () => void): () => void {
  return app.onBack(listener);
}
