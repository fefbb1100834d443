export { RevisionHistoryDialog, RESTORE_CONFLICT_MESSAGE, type RevisionHistoryDialogProps } from './RevisionHistoryDialog';
export { revisionHistoryBlock, type RevisionHistoryNote } from './revisionHistoryBlock';
export { listRevisions, restoreRevision, revisionsKey, type RevisionList, type RevisionRecord } from './revisions';
