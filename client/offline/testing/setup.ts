import 'fake-indexeddb/auto';
import { installOfflineDb } from '../../core/offlineDb';
import { OfflineDatabase } from '../../core/offlineDatabase';
import type { NoteRecord } from '../types';
import { installRetiredAccounts } from '../../core/wipe';

let counter = 0;

/** A fresh, empty "mellora-offline" for one test. */
export function freshOfflineDb(): OfflineDatabase {
  counter += 1;
  const db = new OfflineDatabase(`mellora-offline-test-${counter}-${Math.random()}`);
  installOfflineDb(db);
  installRetiredAccounts(new Set());
  return db;
}

export function note(fields: Partial<NoteRecord> & { id: string }): NoteRecord {
  return {
    title: `笔记 ${fields.id}`,
    body_md: '',
    note_date: '2026-01-05',
    source: 'text',
    pinned: false,
    client_draft_id: null,
    rev: 1,
    created_at: '2026-01-01T00:00:00.000Z',
    updated_at: '2026-01-01T00:00:00.000Z',
    deleted_at: null,
    ...fields,
  } as NoteRecord;
}
