import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RequestGate, type GateVisibility } from './requestGate';

// A visibility source the test flips by hand.
function manualVisibility(initiallyHidden = false) {
  let hidden = initiallyHidden;
  const listeners = new Set<() => void>();
  const source: GateVisibility = {
    hidden: () => hidden,
    subscribe: (callback) => {
      listeners.add(callback);
      return () => listeners.delete(callback);
    },
  };
  return {
    source,
    listeners,
    set(next: boolean) {
      hidden = next;
      for (const listener of [...listeners]) listener();
    },
  };
}

function makeGate(visibility = manualVisibility()) {
  const gate = new RequestGate({
    timer: { now: () => Date.now(), schedule: (callback, delay) => void setTimeout(callback, delay) },
    visibility: visibility.source,
  });
  const started: Array<{ id: string; at: number }> = [];
  const ask = (id: string) =>
    gate.acquire().then(() => {
      started.push({ id, at: Date.now() });
    });
  return { gate, started, ask, visibility };
}

describe('RequestGate', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it('spaces three simultaneous GETs and holds the third for a free slot', async () => {
    const { gate, started, ask } = makeGate();
    const t0 = Date.now();
    void ask('a');
    void ask('b');
    void ask('c');
    await vi.advanceTimersByTimeAsync(0);
    // a starts at once: the last hand-out time starts at minus infinity.
    expect(started).toEqual([{ id: 'a', at: t0 }]);

    await vi.advanceTimersByTimeAsync(149);
    expect(started.map((s) => s.id)).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(1);
    // b: 150 ms after a.
    expect(started).toEqual([
      { id: 'a', at: t0 },
      { id: 'b', at: t0 + 150 },
    ]);

    // Both slots are held: c waits however long it takes…
    await vi.advanceTimersByTimeAsync(1000);
    expect(started).toHaveLength(2);
    // …until one of the first two has its response (t0 + 1150, well past
    // b + 150), so c starts at that moment.
    gate.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(started[2]).toEqual({ id: 'c', at: t0 + 1150 });
  });

  it('keeps 150 ms after the last start even when a slot frees early', async () => {
    const { gate, started, ask } = makeGate();
    const t0 = Date.now();
    void ask('a');
    void ask('b');
    void ask('c');
    await vi.advanceTimersByTimeAsync(150); // a at t0, b at t0+150
    await vi.advanceTimersByTimeAsync(20);
    gate.release(); // a answered at t0+170; c may start only at t0+300
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(129);
    expect(started).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(started[2]).toEqual({ id: 'c', at: t0 + 300 });
  });

  it('holds a GET asked while hidden until the page is visible, then spaces it', async () => {
    const visibility = manualVisibility(true);
    const { started, ask, gate } = makeGate(visibility);
    void ask('a');
    await vi.advanceTimersByTimeAsync(5000);
    expect(started).toEqual([]);
    expect(visibility.listeners.size).toBe(1);

    visibility.set(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(started.map((s) => s.id)).toEqual(['a']);
    // The subscription is dropped once nothing waits.
    expect(visibility.listeners.size).toBe(0);

    // The next GET is still spaced from a's start.
    gate.release();
    const aStart = started[0].at;
    void ask('b');
    await vi.advanceTimersByTimeAsync(200);
    expect(started[1]).toEqual({ id: 'b', at: aStart + 150 });
  });

  it('does not hand out while hidden even when the spacing timer fires', async () => {
    const visibility = manualVisibility();
    const { started, ask } = makeGate(visibility);
    void ask('a');
    void ask('b');
    await vi.advanceTimersByTimeAsync(0);
    visibility.set(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(started.map((s) => s.id)).toEqual(['a']);
    visibility.set(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(started.map((s) => s.id)).toEqual(['a', 'b']);
  });

  it('serves waiting callers first in, first out', async () => {
    const { gate, started, ask } = makeGate();
    const ids = ['1', '2', '3', '4', '5', '6'];
    ids.forEach((id) => void ask(id));
    for (let i = 0; i < ids.length; i += 1) {
      await vi.advanceTimersByTimeAsync(150);
      gate.release();
    }
    await vi.advanceTimersByTimeAsync(1000);
    expect(started.map((s) => s.id)).toEqual(ids);
    for (let i = 1; i < started.length; i += 1) {
      expect(started[i].at - started[i - 1].at).toBeGreaterThanOrEqual(150);
    }
  });

  it('never lets extra releases drive the slot count below zero', async () => {
    const { gate, started, ask } = makeGate();
    gate.release();
    gate.release();
    expect(gate.inFlight).toBe(0);
    void ask('a');
    void ask('b');
    void ask('c');
    await vi.advanceTimersByTimeAsync(10_000);
    // Still only two at once: the stray releases bought no extra slot.
    expect(started.map((s) => s.id)).toEqual(['a', 'b']);
  });
});
