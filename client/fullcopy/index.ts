// The desktop's full local copy of the account: snapshot, change feed,
// readers, local note views and the background scheduler.
export { FullSyncDatabase, fullSyncDb } from './db';
export type { RunResult, ContinueCheck, RequestOperation } from './run';
export { fullSnapshot } from './snapshot';
export { incrementalSync, storedCursor } from './feed';
export { writeNoteToFullCopy } from './writeNote';
export { wipeFullCopy } from './wipe';
export { hasBaseline, getNote, listNotes, listTodos, localTodoSource } from './readers';
export { fullCopyNoteList, fullCopyNote, fullCopyCalendarMonth } from './localViews';
export { FullSyncScheduler, type SchedulerEnv } from './scheduler';
export { platformQuota, type QuotaEstimator } from './quota';
export { fullCopySourceFor } from './source';
export { startFullCopy, fullSyncScheduler } from './start';
