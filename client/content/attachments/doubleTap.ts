import { DOUBLE_TAP_MS, TAP_SLOP_PX } from './limits';

/** One finished tap on an attachment: which attachment, where, when (ms). */
export interface Tap {
  readonly key: string;
  readonly x: number;
  readonly y: number;
  readonly time: number;
}

/**
 * Recognises a double tap on touch screens: two taps on the same attachment within
 * 450 ms, the second less than 10 px from the first. `tap` answers true for the second
 * tap of a pair (and then forgets it, so a third tap starts a new pair).
 */
export function createDoubleTapTracker(): { tap(tap: Tap): boolean; reset(): void } {
  let last: Tap | undefined;
  return {
    tap(tap) {
      const previous = last;
      const isDouble =
        previous !== undefined &&
        previous.key === tap.key &&
        tap.time - previous.time <= DOUBLE_TAP_MS &&
        Math.hypot(tap.x - previous.x, tap.y - previous.y) < TAP_SLOP_PX;
      last = isDouble ? undefined : tap;
      return isDouble;
    },
    reset() {
      last = undefined;
    },
  };
}
