import { beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';

vi.mock('./api', () => ({
  apiRequest: vi.fn(async () => ({})),
  apiSend: vi.fn(async () => undefined),
  jsonBody: (v: unknown) => JSON.stringify(v),
}));

import { apiRequest, apiSend } from './api';
import {
  canSearchNotes,
  checkNoteTitle,
  createNote,
  deleteNote,
  fetchAllNotes,
  fetchCalendarMonth,
  fetchDayNotes,
  fetchNote,
  fetchOfflineCachePage,
  fetchRecentNotes,
  fetchTrashNotes,
  isNoteChanged,
  newNoteDefaults,
  refreshNoteViews,
  restoreNote,
  searchNotes,
  updateNote,
  type NoteRecord,
} from './notes';

const request = vi.mocked(apiRequest);
const send = vi.mocked(apiSend);

const record: NoteRecord = {
  id: 'n1',
  title: '标题',
  body_md: 'body',
  note_date: '2026-01-05',
  source: 'text',
  pinned: false,
  client_draft_id: null,
  rev: 3,
  created_at: '2026-01-05T08:00:00Z',
  updated_at: '2026-01-05T08:00:00Z',
  deleted_at: null,
};

beforeEach(() => {
  request.mockClear();
  send.mockClear();
});

describe('note service calls', () => {
  it.each([
    ['day list', () => fetchDayNotes('2026-01-05'), '/api/notes?note_date=2026-01-05'],
    ['trash', () => fetchTrashNotes(), '/api/notes/trash'],
    ['calendar month without leading zero', () => fetchCalendarMonth(2026, 1), '/api/notes/calendar/2026/1'],
    ['recent page', () => fetchRecentNotes(50, 100), '/api/notes/recent?limit=50&offset=100'],
    ['all notes page', () => fetchAllNotes(), '/api/notes/all?limit=50&offset=0'],
    ['offline cache page', () => fetchOfflineCachePage(), '/api/notes/offline-cache?limit=200&offset=0'],
    ['note by id, encoded', () => fetchNote('a/b'), '/api/notes/a%2Fb'],
    [
      'search with only the set filters',
      () => searchNotes({ q: '  读书 笔记 ', topic_id: 't1', tag_id: null, start_date: '', end_date: '2026-02-01', limit: 50, offset: 0 }),
      '/api/notes/search?q=%E8%AF%BB%E4%B9%A6+%E7%AC%94%E8%AE%B0&topic_id=t1&end_date=2026-02-01&limit=50&offset=0',
    ],
    ['search without query', () => searchNotes({ q: '   ', tag_id: 'g', limit: 25, offset: 25 }), '/api/notes/search?tag_id=g&limit=25&offset=25'],
  ])('%s', async (_name, call, path) => {
    await call();
    expect(request).toHaveBeenCalledWith(path);
  });

  it('creates with exactly the create fields', async () => {
    await createNote({ title: 't', body_md: 'b', note_date: '2026-01-05', client_draft_id: 'k', offline_draft: true } as never);
    const [path, options] = request.mock.calls[0];
    expect(path).toBe('/api/notes');
    expect(options?.method).toBe('POST');
    expect(JSON.parse(String(options?.body))).toEqual({ title: 't', body_md: 'b', note_date: '2026-01-05', client_draft_id: 'k' });
  });

  it('changes with the expected revision and never sends client-only fields', async () => {
    await updateNote('n1', { expected_rev: 3, completion_date: '2026-01-06', title: 't', body_md: 'b', note_date: '2026-01-05', offline_editable: true } as never);
    const [path, options] = request.mock.calls[0];
    expect([path, options?.method]).toEqual(['/api/notes/n1', 'PATCH']);
    expect(JSON.parse(String(options?.body))).toEqual({ expected_rev: 3, completion_date: '2026-01-06', title: 't', body_md: 'b', note_date: '2026-01-05' });
  });

  it('deletes and restores with the expected revision', async () => {
    await deleteNote('n1', 3);
    expect(send).toHaveBeenCalledWith('/api/notes/n1', { method: 'DELETE', body: '{"expected_rev":3}' });
    await restoreNote('n1', 4);
    expect(request).toHaveBeenCalledWith('/api/notes/n1/restore', { method: 'POST', body: '{"expected_rev":4}' });
  });

  it('searches only with two characters or another filter', () => {
    expect(canSearchNotes({ q: ' a ' })).toBe(false);
    expect(canSearchNotes({ q: '读书' })).toBe(true);
    expect(canSearchNotes({ q: '', start_date: '2026-01-01' })).toBe(true);
  });
});

describe('refreshNoteViews', () => {
  const keys = [
    ['notes', 'day', '2026-01-05'],
    ['notes', 'day', '2026-01-06'],
    ['notes', 'day', '2026-01-07'],
    ['notes', 'trash'],
    ['notes', 'all', 50],
    ['calendar', 2026, 1],
    ['search', 'q'],
    ['recent', 50],
    ['taxonomy', 'topics'],
    ['taxonomy', 'tags'],
    ['todos', 'center', 'open'],
    ['todo-history'],
    ['session'],
    ['offline-notes', 'acc'],
  ];

  function seeded(): QueryClient {
    const client = new QueryClient();
    for (const key of keys) client.setQueryData(key, 1);
    return client;
  }
  const stale = (client: QueryClient) =>
    keys.filter((key) => client.getQueryState(key)?.isInvalidated).map((k) => k.join('/'));

  it('marks the old and the new day and every note view', async () => {
    const client = seeded();
    await refreshNoteViews(client, ['2026-01-05', '2026-01-06', '2026-01-05']);
    expect(stale(client)).toEqual([
      'notes/day/2026-01-05',
      'notes/day/2026-01-06',
      'notes/trash',
      'notes/all/50',
      'calendar/2026/1',
      'search/q',
      'recent/50',
      'taxonomy/topics',
      'todos/center/open',
      'todo-history',
    ]);
  });

  it('leaves the day lists alone without dates', async () => {
    const client = seeded();
    await refreshNoteViews(client);
    expect(stale(client).filter((k) => k.startsWith('notes/day'))).toEqual([]);
    expect(stale(client)).toContain('recent/50');
  });
});

describe('editor state rules', () => {
  const day = '2026-01-05';

  it('a new note with the defaults is unchanged', () => {
    expect(newNoteDefaults(day)).toEqual({ title: '无标题', body_md: '', note_date: day });
    expect(isNoteChanged(newNoteDefaults(day), { isNew: true, selectedDate: day })).toBe(false);
  });

  it.each([
    ['title', { title: '新' }],
    ['body', { body_md: 'x' }],
    ['date', { note_date: '2026-01-06' }],
  ])('a new note with another %s is changed', (_n, change) => {
    expect(isNoteChanged({ ...newNoteDefaults(day), ...change }, { isNew: true, selectedDate: day })).toBe(true);
  });

  it('an open note is changed when any value differs from the record', () => {
    const values = { title: record.title, body_md: record.body_md, note_date: record.note_date };
    expect(isNoteChanged(values, { isNew: false, record })).toBe(false);
    expect(isNoteChanged({ ...values, body_md: 'body ' }, { isNew: false, record })).toBe(true);
    // A save answered after more typing: the record moves on, the editor keeps newer text.
    expect(isNoteChanged({ ...values, body_md: 'more' }, { isNew: false, record: { ...record, rev: 4 } })).toBe(true);
  });

  it('refuses a title of spaces and trims the rest', () => {
    expect(checkNoteTitle('   ')).toEqual({ ok: false, message: '标题不能为空' });
    expect(checkNoteTitle('  标题 ')).toEqual({ ok: true, title: '标题' });
  });
});
