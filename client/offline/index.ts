// The offline store, the draft queue, saving and the sync views.
export { offlineDb, openOfflineDb } from '../core/offlineDb';
export type { DraftRecord, NotePayload, ReplayResult, LocalListItem } from './types';
export { cacheNote } from './cache';
export { refreshOfflineCache } from './refresh';
export { localNoteList, localNote, filterNotes, localNoteSource } from './localNotes';
export {
  localDayList,
  localTrashList,
  localSearch,
  localRecent,
  localAllNotes,
  localCalendarMonth,
  LocalListError,
  toListItem,
} from './listFallbacks';
export { wipeAccountData } from '../core/wipe';
export { normaliseDrafts, enqueueDraft, draftView, enqueueTargetOf, placeholderRecord } from './drafts';
export { replayDrafts } from './replay';
export { syncNow, syncSummaryMessage, setSyncEditorPort, type SyncEditorPort } from './syncNow';
export { startOfflineRuntime, cacheNoteAndPublish, somethingWaits } from './runtime';
export { useOfflineDrafts, useOfflineNotes, useOfflineCacheRefresh, useSyncState } from './hooks';
export { saveNote, hasQueuedDraft } from './save';
export { useAutosave, shouldAutosave, autosaveIdleText, type AutosaveFacts } from './autosave';
export { EditorConflictPanel, CONFLICT_ALERT, loadConflictVersion, type EditorConflictState } from './EditorConflictPanel';
export { SyncQueuePanel } from './SyncQueuePanel';
export { OfflineCacheNotice } from './OfflineCacheNotice';
export { setFullCopySource, setTodoQueueHooks, type FullCopySource, type TodoQueueHooks } from './seams';
