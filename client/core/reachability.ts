// Whether the note service could be reached, as the requests of this page
// found it. A request that could not reach the service (or met a failure on
// the service's side) marks it unreachable; the next answer from the service
// marks it back and tells the listeners once, so that recovery (reading the
// session again, replaying drafts) follows the first successful request
// instead of waiting for a timer.

let unreachable = false;
const listeners = new Set<() => void>();

/** A request found the service unreachable. */
export function noteServiceUnreachable(): void {
  unreachable = true;
}

/** The service answered a request. */
export function noteServiceAnswered(): void {
  if (!unreachable) return;
  unreachable = false;
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      console.error('service-back listener failed', error);
    }
  }
}

/** Runs `listener` whenever the service answers again after being unreachable; returns the unsubscribe. */
export function onServiceBack(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Tests start from a reachable service with no listeners. */
export function resetReachabilityForTesting(): void {
  unreachable = false;
  listeners.clear();
}
