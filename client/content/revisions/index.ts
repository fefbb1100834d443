export { RevisionHistoryDialog, RESTORE_CONFLICT_MESSAGE, type RevisionHistoryDialogProps } from './RevisionHistoryDialog';
export { RevisionHistoryEntry, revisionHistoryBlock } from './RevisionHistoryEntry';
export { listRevisions, restoreRevision, revisionsKey, type RevisionList, type RevisionRecord } from './revisions';
