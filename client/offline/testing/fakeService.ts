import { ApiError } from '../../core/api';
import type { NoteRecord } from '../types';

/*
 * An in-memory note service for unit tests of the offline code: the note
 * routes with revisions, idempotent creation by client_draft_id and the
 * offline-cache pages. Faults can be injected per request.
 */

export type Fault =
  | 'none'
  | 'transient' // fails before the service sees the request
  | 'lost-answer' // the service applies the change, the answer never arrives
  | 'server-error'; // 503 before anything is applied

export interface FakeRequest {
  path: string;
  method: string;
  body: Record<string, unknown> | null;
}

export class FakeNoteService {
  notes = new Map<string, NoteRecord>();
  byDraftKey = new Map<string, string>();
  requests: FakeRequest[] = [];
  /** Titles of every accepted create or change, in order. */
  history: string[] = [];
  /** Decides a fault for each request; default none. */
  fault: (request: FakeRequest) => Fault = () => 'none';
  /** Offline-cache answers use these notes (default: all live notes). */
  offlineSet: (() => NoteRecord[]) | null = null;
  /** Override `total` of offline-cache pages. */
  offlineTotal: number | null = null;
  private nextId = 1;
  private clock = Date.parse('2026-01-05T08:00:00Z');

  private stamp(): string {
    this.clock += 1000;
    return new Date(this.clock).toISOString();
  }

  /** A note made directly on the service (another device). */
  seed(fields: Partial<NoteRecord> & { title: string; note_date: string }): NoteRecord {
    const id = String(this.nextId++);
    const now = this.stamp();
    const note = {
      id,
      body_md: '',
      source: 'text',
      pinned: false,
      client_draft_id: null,
      rev: 1,
      created_at: now,
      updated_at: now,
      deleted_at: null,
      ...fields,
    } as NoteRecord;
    this.notes.set(id, note);
    return { ...note };
  }

  /** A change made elsewhere: raises the revision. */
  editElsewhere(id: string, changes: Partial<NoteRecord>): NoteRecord {
    const note = this.notes.get(id)!;
    const next = { ...note, ...changes, rev: note.rev + 1, updated_at: this.stamp() };
    this.notes.set(id, next);
    return { ...next };
  }

  request = async (path: string, options: { method?: string; body?: unknown; signal?: AbortSignal } = {}): Promise<unknown> => {
    const method = (options.method ?? 'GET').toUpperCase();
    const body = typeof options.body === 'string' ? (JSON.parse(options.body) as Record<string, unknown>) : null;
    const request = { path, method, body };
    this.requests.push(request);
    if (options.signal?.aborted) throw new DOMException('aborted', 'AbortError');
    const fault = this.fault(request);
    if (fault === 'transient') throw new TypeError('Failed to fetch');
    if (fault === 'server-error') throw new ApiError(503, 'Service Unavailable');
    const answer = this.handle(path, method, body);
    if (fault === 'lost-answer') throw new TypeError('network connection lost');
    return answer;
  };

  private handle(path: string, method: string, body: Record<string, unknown> | null): unknown {
    const url = new URL(path, 'http://service');
    const parts = url.pathname.split('/').filter(Boolean); // api notes ...
    if (parts[0] !== 'api' || parts[1] !== 'notes') throw new ApiError(404, '未找到。');
    if (parts.length === 3 && parts[2] === 'offline-cache' && method === 'GET') {
      const all = this.offlineSet ? this.offlineSet() : [...this.notes.values()].filter((n) => !n.deleted_at);
      const limit = Number(url.searchParams.get('limit'));
      const offset = Number(url.searchParams.get('offset'));
      return { total: this.offlineTotal ?? all.length, items: all.slice(offset, offset + limit).map((n) => ({ ...n })) };
    }
    if (parts.length === 2 && method === 'POST') {
      const key = String(body?.client_draft_id ?? '');
      if (key && this.byDraftKey.has(key)) {
        throw new ApiError(409, '笔记已创建。', { message: '笔记已创建。', note_id: this.byDraftKey.get(key) });
      }
      const note = this.seed({
        title: String(body?.title ?? '').trim(),
        body_md: String(body?.body_md ?? ''),
        note_date: String(body?.note_date ?? ''),
        client_draft_id: key || null,
      });
      if (key) this.byDraftKey.set(key, note.id);
      this.history.push(note.title);
      return note;
    }
    const id = parts[2];
    const note = this.notes.get(id);
    if (parts.length === 3 && method === 'GET') {
      if (!note) throw new ApiError(404, '笔记不存在。');
      return { ...note };
    }
    if (parts.length === 3 && method === 'PATCH') {
      if (!note || note.deleted_at) throw new ApiError(404, '笔记不存在。');
      if (body?.expected_rev !== note.rev) throw new ApiError(409, '笔记版本已变化。', { message: '笔记版本已变化。' });
      const next = this.editElsewhere(id, {
        title: String(body?.title).trim(),
        body_md: String(body?.body_md),
        note_date: String(body?.note_date),
      });
      this.history.push(next.title);
      return next;
    }
    throw new ApiError(405, '不支持的请求。');
  }
}
