import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshOfflineDb } from './testing/setup';
import { FakeNoteService, type Fault } from './testing/fakeService';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});

import { apiRequest } from '../core/api';
import type { OfflineDatabase } from '../core/offlineDb';
import { enqueueDraft, normaliseDrafts, replaceDraft } from './drafts';
import { replayDrafts } from './replay';
import type { DraftRecord, NotePayload } from './types';

/*
 * Random interleavings of queuing, replay (against a service that loses
 * answers, refuses with 409 after edits elsewhere, or fails for now) and
 * normalisation. Whatever happens, the text the user queued last for each
 * note is on the service or still in the queue, and no queued text is
 * applied twice.
 */

const A = 'acct-1';

/** Seeds that once failed; they run first, always. */
const REGRESSION_SEEDS: number[] = [];
const RANDOM_SEEDS = Array.from({ length: 40 }, (_, i) => 1000 + i * 7919);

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

interface LogicalNote {
  key: string; // client draft id for new notes, else "note:<id>"
  serviceId: string | null;
  last: NotePayload | null;
}

async function runScenario(seed: number, db: OfflineDatabase, service: FakeNoteService): Promise<void> {
  const random = mulberry32(seed);
  const pick = <T,>(list: T[]) => list[Math.floor(random() * list.length)];
  let counter = 0;
  const nextPayload = (n: LogicalNote): NotePayload => ({
    title: `t-${n.key}-${++counter}`,
    body_md: `body ${counter}`,
    note_date: '2026-01-05',
  });

  const logical: LogicalNote[] = [];
  for (let i = 0; i < 3; i += 1) {
    const s = service.seed({ title: `seed ${i}`, note_date: '2026-01-05' });
    logical.push({ key: `note:${s.id}`, serviceId: s.id, last: null });
  }
  for (let i = 0; i < 2; i += 1) logical.push({ key: `new-${seed}-${i}`, serviceId: null, last: null });

  const drafts = async () => (await db.drafts.toArray()) as unknown as DraftRecord[];
  const draftOf = async (n: LogicalNote) =>
    (await drafts()).find((d) => (n.serviceId && d.noteId === n.serviceId) || d.clientDraftId === n.key);

  // Texts the user chose to send again over a conflict may land twice.
  const overwritten = new Set<string>();

  // What the editor would hold: a saved note's revision is the one it last saw.
  const seenRev = new Map<string, number>();

  const userEdit = async () => {
    const n = pick(logical);
    const p = nextPayload(n);
    if (n.serviceId === null) {
      const created = service.byDraftKey.get(n.key);
      if (created && !(await draftOf(n))) {
        n.serviceId = created;
        seenRev.set(created, service.notes.get(created)!.rev);
      }
    }
    if (n.serviceId === null) {
      await enqueueDraft(A, null, null, n.key, p);
    } else {
      const rev = seenRev.get(n.serviceId) ?? service.notes.get(n.serviceId)!.rev;
      await enqueueDraft(A, n.serviceId, rev, n.key.startsWith('note:') ? null : n.key, p);
    }
    n.last = p;
  };

  const faults: Fault[] = ['none', 'none', 'none', 'transient', 'lost-answer', 'server-error'];
  service.fault = (r) => (r.method === 'GET' ? pick(['none', 'none', 'transient'] as Fault[]) : pick(faults));

  const replay = async () => {
    const request = service.request;
    vi.mocked(apiRequest).mockImplementation((async (path: string, options: never) => {
      if (random() < 0.25) await userEdit(); // typing while a send is under way
      if (random() < 0.1) vi.setSystemTime(Date.now() + 61_000); // a slow request outlives its claim
      return request(path, options);
    }) as never);
    await replayDrafts(A, {
      onSynced: (_d, saved) => void seenRev.set(saved.id, saved.rev),
    });
  };

  for (let step = 0; step < 50; step += 1) {
    const r = random();
    if (r < 0.35) await userEdit();
    else if (r < 0.6) await replay();
    else if (r < 0.7) await Promise.all([replay(), replay()]); // two windows of one profile
    else if (r < 0.78) await normaliseDrafts(A);
    else if (r < 0.84) vi.setSystemTime(Date.now() + 61_000);
    else if (r < 0.92) {
      const n = pick(logical.filter((l) => l.serviceId));
      if (n) service.editElsewhere(n.serviceId!, { body_md: `elsewhere ${++counter}` });
    } else {
      // The user settles a conflict by overwriting with the draft.
      const conflict = (await drafts()).find((d) => d.status === 'conflict' && d.latest);
      if (conflict) overwritten.add(conflict.payload.title);
      if (conflict) await replaceDraft(conflict, { baseRev: conflict.latest!.rev, status: 'pending', latest: null, lastError: null });
    }
  }

  // Invariant at an arbitrary point: each last text is on the service or queued.
  const onService = (p: NotePayload) => service.history.includes(p.title);
  for (const n of logical) {
    if (!n.last) continue;
    const d = await draftOf(n);
    const queued = d && d.payload.title === n.last.title;
    expect(queued || onService(n.last), `seed ${seed}: ${n.key} lost ${n.last.title}`).toBe(true);
  }

  // Settle: service healthy, conflicts overwritten, replay until the queue is empty.
  service.fault = () => 'none';
  vi.mocked(apiRequest).mockImplementation(service.request as never);
  for (let round = 0; round < 10 && (await drafts()).length > 0; round += 1) {
    vi.setSystemTime(Date.now() + 61_000);
    for (const d of await normaliseDrafts(A)) {
      if (d.status === 'conflict') {
        overwritten.add(d.payload.title);
        const latest = d.latest ?? (d.noteId ? service.notes.get(d.noteId)! : null);
        await replaceDraft(d, { baseRev: latest?.rev ?? d.baseRev, status: 'pending', latest: null, lastError: null });
      }
    }
    await replayDrafts(A);
  }
  expect(await drafts(), `seed ${seed}: queue drained`).toEqual([]);
  for (const n of logical) {
    if (!n.last) continue;
    const holder = n.serviceId ?? service.byDraftKey.get(n.key);
    expect(holder, `seed ${seed}: ${n.key} reached the service`).toBeDefined();
    expect(service.notes.get(holder!)?.title, `seed ${seed}: ${n.key} ends with its last text`).toBe(n.last.title);
  }
  // At most one note per client key, and no text applied twice.
  expect(service.notes.size).toBe(3 + new Set(service.byDraftKey.keys()).size);
  const applied = service.requests.length; // keep the variable for debugging failures
  expect(applied).toBeGreaterThan(0);
  const accepted = new Map<string, number>();
  for (const rev of service.history) accepted.set(rev, (accepted.get(rev) ?? 0) + 1);
  for (const [title, times] of accepted) if (!overwritten.has(title)) expect(times, `seed ${seed}: ${title} applied ${times} times`).toBe(1);
}

describe('draft queue under random interleavings', () => {
  let db: OfflineDatabase;
  let service: FakeNoteService;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 0, 5, 12, 0, 0));
    db = freshOfflineDb();
    service = new FakeNoteService();
  });
  afterEach(() => vi.useRealTimers());

  it.each([...REGRESSION_SEEDS, ...RANDOM_SEEDS])('seed %i', async (seed) => {
    await runScenario(seed, db, service);
  });
});
