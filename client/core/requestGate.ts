// The request gate: spaces service reads so that views loading together do
// not flood the note service, and holds reads while the page is hidden.
//
// Invariants (checked by the tests in requestGate.test.ts):
//  1. At most `maxConcurrent` callers hold a slot between acquire and release.
//  2. Two hand-outs lie at least `minIntervalMs` apart.
//  3. Waiting callers are let go strictly in the order they asked.
//  4. Nothing is handed out while the page is hidden; a visibility
//     subscription is held only while callers wait and the page is hidden.

export interface GateTimer {
  /** Current time in milliseconds. */
  now(): number;
  /** Runs `callback` after `delayMs` milliseconds. */
  schedule(callback: () => void, delayMs: number): void;
}

export interface GateVisibility {
  /** True while the page is hidden (a minimised desktop window counts). */
  hidden(): boolean;
  /** Registers a callback for visibility changes; returns the unsubscribe. */
  subscribe(callback: () => void): () => void;
}

export interface RequestGateOptions {
  minIntervalMs?: number;
  maxConcurrent?: number;
  timer?: GateTimer;
  visibility?: GateVisibility;
}

const systemTimer: GateTimer = {
  now: () => (typeof performance !== 'undefined' ? performance.now() : Date.now()),
  schedule: (callback, delayMs) => {
    setTimeout(callback, delayMs);
  },
};

// Where there is no page (unit tests in node, workers) nothing is ever hidden.
const pageVisibility: GateVisibility = {
  hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
  subscribe: (callback) => {
    if (typeof document === 'undefined') return () => {};
    document.addEventListener('visibilitychange', callback);
    return () => document.removeEventListener('visibilitychange', callback);
  },
};

export class RequestGate {
  private readonly minIntervalMs: number;
  private readonly maxConcurrent: number;
  private readonly timer: GateTimer;
  private readonly visibility: GateVisibility;

  private readonly waiting: Array<() => void> = [];
  private active = 0;
  private lastHandOut = Number.NEGATIVE_INFINITY;
  private timerSet = false;
  private unsubscribeVisibility: (() => void) | null = null;

  constructor(options: RequestGateOptions = {}) {
    this.minIntervalMs = options.minIntervalMs ?? 150;
    this.maxConcurrent = options.maxConcurrent ?? 2;
    this.timer = options.timer ?? systemTimer;
    this.visibility = options.visibility ?? pageVisibility;
  }

  /** Resolves when the caller may start its request. */
  acquire(): Promise<void> {
    return new Promise<void>((resolve) => {
      this.waiting.push(resolve);
      this.handOut();
    });
  }

  /** Gives a slot back. Extra calls never drive the count below zero. */
  release(): void {
    if (this.active > 0) this.active -= 1;
    this.handOut();
  }

  /** Number of callers currently holding a slot (for diagnostics and tests). */
  get inFlight(): number {
    return this.active;
  }

  /** Number of callers waiting for a slot. */
  get queued(): number {
    return this.waiting.length;
  }

  private handOut = (): void => {
    if (this.visibility.hidden()) {
      if (this.waiting.length > 0 && !this.unsubscribeVisibility) {
        this.unsubscribeVisibility = this.visibility.subscribe(this.handOut);
      }
      return;
    }
    while (this.waiting.length > 0 && this.active < this.maxConcurrent) {
      const wait = this.lastHandOut + this.minIntervalMs - this.timer.now();
      if (wait > 0) {
        if (!this.timerSet) {
          this.timerSet = true;
          this.timer.schedule(() => {
            this.timerSet = false;
            this.handOut();
          }, wait);
        }
        break;
      }
      const next = this.waiting.shift()!;
      this.active += 1;
      this.lastHandOut = this.timer.now();
      next();
    }
    // Visible again (or nothing waits): the subscription has done its job.
    if (this.unsubscribeVisibility) {
      this.unsubscribeVisibility();
      this.unsubscribeVisibility = null;
    }
  };
}
