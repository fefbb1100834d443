import { describe, expect, it } from 'vitest';
import type { TodoCommandPayload, TodoCommandRecord } from './commands';
import { TodoCommandStore } from './commandStore';
import { TodoReplay } from './replay';
import { FakeTodoService, type FakeOutcome } from './testing/fakeTodoService';
import { memoryCommandDb } from './testing/memoryCommandDb';

// Seeded runs of the queue against a service that loses answers, refuses
// (404, 409, 410, 422), fails on its own side and honours operation ids,
// with two pages of the client replaying the same store at once and sends
// slow enough for the other page to take them back as stale. After the
// service recovers, every command must have been applied exactly once or
// be held as a conflict (or wait behind one of its note), and no later
// command of a note may have passed a conflict.

const RUNS = 10_000;
// Seeds that once failed stay here and run first.
const REGRESSION_SEEDS: number[] = [2, 118];
const ACCOUNT = 'acc';
const NOTES = ['A', 'B', 'C'];
const PAYLOADS: TodoCommandPayload[] = [
  { kind: 'toggle', done: true, completionDate: '2026-01-05' },
  { kind: 'pin', pinned: true },
  { kind: 'delete' },
  { kind: 'reopen', occurrenceId: 'o1' },
];

function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

type StoreFactory = (db: ReturnType<typeof memoryCommandDb>, clock: () => number, uuid: () => string) => TodoCommandStore;
const soundStore: StoreFactory = (db, clock, uuid) => new TodoCommandStore(db, clock, uuid);

/** Runs one seed; returns the first broken rule, or null. */
async function runSeed(seed: number, makeStore: StoreFactory = soundStore): Promise<string | null> {
  const rng = mulberry32(seed);
  const pick = <T>(items: readonly T[]) => items[Math.floor(rng() * items.length)];
  let now = Date.parse('2026-01-05T10:00:00Z');
  let ids = 0;
  const store = makeStore(memoryCommandDb(), () => now, () => `${seed}-${++ids}`);
  // Every command the queue has made a conflict. No repair runs here, so
  // each must still be held for review at the end.
  const conflicted = new Set<string>();
  const putConflict = store.conflict.bind(store);
  store.conflict = async (claimed, error, status) => {
    const done = await putConflict(claimed, error, status);
    if (done) conflicted.add(claimed.id);
    return done;
  };
  let recovered = false;
  const service = new FakeTodoService((): FakeOutcome => {
    if (recovered) return 'apply';
    const r = rng();
    if (r < 0.5) return 'apply';
    if (r < 0.65) return 'lose';
    if (r < 0.8) return 'transient';
    return { refuse: pick([404, 409, 410, 422] as const) };
  });
  const ticks = async (most = 4) => {
    for (let i = Math.floor(rng() * most); i > 0; i -= 1) await Promise.resolve();
  };
  const slowSend = async (command: TodoCommandRecord) => {
    await ticks();
    // Sometimes a send outlives the 60 s after which another page takes it back.
    if (!recovered && rng() < 0.3) now += 61_000;
    const answer = service.send(command);
    await ticks(rng() < 0.5 ? 4 : 300); // the answer travels back while the other page works
    return answer;
  };
  const page = () =>
    new TodoReplay({
      store,
      online: () => true,
      draftNoteIds: async () => [],
      cacheNote: async () => undefined,
      capabilities: async () => ({ idempotent_mutations: true }),
      send: slowSend,
    });
  const pages = [page(), page()];
  const sync = (p: TodoReplay) => p.sync(ACCOUNT, { accountScope: () => true });

  const made: TodoCommandRecord[] = [];
  const steps = 4 + Math.floor(rng() * 10);
  for (let step = 0; step < steps; step += 1) {
    now += Math.floor(rng() * 3);
    const action = rng();
    if (action < 0.55) {
      made.push(await store.enqueue(ACCOUNT, { noteId: pick(NOTES), blockKey: 'k', baseRev: 1, payload: pick(PAYLOADS) }));
    } else if (action < 0.8) {
      // The second page starts a little later, often while the first one waits for an answer.
      const delay = Math.floor(rng() * 200);
      await Promise.all([
        sync(pages[0]),
        (async () => {
          for (let i = 0; i < delay; i += 1) await Promise.resolve();
          return sync(pages[1]);
        })(),
      ]);
    } else {
      await sync(pick(pages));
    }
  }

  recovered = true;
  now += 61_000;
  for (let round = 0; round < 20; round += 1) {
    const result = await sync(pages[round % 2]);
    if (!result.stopped && result.synced === 0) break;
  }

  const queue = await store.list(ACCOUNT);
  const appliedIds = service.applied.map((c) => c.id);
  if (new Set(appliedIds).size !== appliedIds.length) return 'a command was applied twice';
  // Left behind: the conflicts, and the later commands of their notes that wait for the review.
  const heldBack = (c: TodoCommandRecord) =>
    queue.some((conflict) => conflict.status === 'conflict' && conflict.noteId === c.noteId && conflict.createdAt < c.createdAt);
  if (queue.some((c) => c.status !== 'conflict' && !(c.status === 'pending' && heldBack(c)))) {
    return 'the queue holds more than the conflicts and what they hold back';
  }
  const queued = new Set(queue.map((c) => c.id));
  for (const id of conflicted) {
    if (!queue.some((c) => c.id === id && c.status === 'conflict')) return `the conflict ${id} was left without review`;
  }
  for (const command of made) {
    const applied = appliedIds.includes(command.id);
    if (applied && queued.has(command.id)) return `${command.id} was applied and is still queued`;
    if (!applied && !queued.has(command.id)) return `${command.id} was lost`;
  }
  // Order of making (creation times only differ among commands queued together).
  const madeAt = new Map(made.map((c, i) => [c.id, i]));
  for (const note of NOTES) {
    const order = service.applied.filter((c) => c.noteId === note).map((c) => madeAt.get(c.id)!);
    if (order.some((t, i) => i > 0 && t <= order[i - 1])) return `note ${note} was applied out of order`;
    const conflicts = queue.filter((c) => c.noteId === note && c.status === 'conflict').map((c) => madeAt.get(c.id)!);
    if (conflicts.length > 0 && order.some((t) => t > Math.min(...conflicts))) return `a later command of note ${note} passed a conflict`;
  }
  return null;
}

async function firstFailure(seeds: Iterable<number>, makeStore?: StoreFactory): Promise<{ seed: number; rule: string } | null> {
  for (const seed of seeds) {
    const rule = await runSeed(seed, makeStore);
    if (rule) return { seed, rule };
  }
  return null;
}

const seeds = (count: number) => Array.from({ length: count }, (_, i) => i + 1);

describe('todo queue under a failing service', () => {
  it(`keeps every command exactly once over ${RUNS} seeded runs`, async () => {
    expect(await firstFailure([...REGRESSION_SEEDS, ...seeds(RUNS)])).toBeNull();
  }, 120_000);

  it('catches a compare-and-set that no longer compares', async () => {
    class UncheckedRelease extends TodoCommandStore {
      constructor(private readonly memory: ReturnType<typeof memoryCommandDb>, clock: () => number, uuid: () => string) {
        super(memory, clock, uuid);
      }
      // Puts the command back whatever became of it since the claim.
      override async release(claimed: TodoCommandRecord, error: string | null): Promise<boolean> {
        await this.memory.todoCommands.put({ ...claimed, status: 'pending', lastError: error });
        return true;
      }
    }
    const failure = await firstFailure(seeds(RUNS), (db, clock, uuid) => new UncheckedRelease(db, clock, uuid));
    expect(failure).not.toBeNull();
  }, 120_000);

  it('catches an operation id used for two commands', async () => {
    class ReusedOperationId extends TodoCommandStore {
      override async enqueue(...args: Parameters<TodoCommandStore['enqueue']>): Promise<TodoCommandRecord> {
        const record = { ...(await super.enqueue(...args)), operationId: 'the-same-id' };
        await this.db_.todoCommands.put(record);
        return record;
      }
      constructor(private readonly db_: ReturnType<typeof memoryCommandDb>, clock: () => number, uuid: () => string) {
        super(db_, clock, uuid);
      }
    }
    const failure = await firstFailure(seeds(RUNS), (db, clock, uuid) => new ReusedOperationId(db, clock, uuid));
    expect(failure?.rule).toMatch(/lost|twice|queued/);
  }, 120_000);
});
