// Views and dialogs that are not on the main window's first screen: the todo
// centre, the board, the settings dialog, the sharing dialogs, revision
// history, export, the note's topics and tags, the conflict panel and the
// sync queue. Their code (and the Markdown, comparison and export libraries
// they bring) is fetched when one of them is first shown, or ahead of need
// once the first screen is drawn and the window is idle (`preloadLaterViews`),
// so that they still open after the connection is lost. A chunk that fails to
// load shows "重试" in place of the view (see lazyChunk).

import type { ComponentType, ReactNode } from 'react';
import type { AccountSettingsDialogProps } from '../accounts/settings';
import type { BoardPanelProps } from '../browse/BoardPanel';
import type { NoteTaxonomyEditorProps } from '../browse/NoteTaxonomyEditor';
import type { ExportMenuProps } from '../content/export';
import type { RevisionHistoryDialogProps } from '../content/revisions';
import type { EditorConflictPanelProps } from '../offline/EditorConflictPanel';
import type { SyncQueuePanelProps } from '../offline/SyncQueuePanel';
import type { AccountShareInboxDialogProps } from '../sharing/AccountShareInboxDialog';
import type { ShareIntakeDialogProps } from '../sharing/intake/ShareIntakeDialog';
import type { ShareNoteDialogProps } from '../sharing/ShareNoteDialog';
import type { TodoCenterProps } from '../todoviews/TodoCenter';
import type { TodoQueueSectionProps } from '../todoviews/TodoQueueSection';
import { loadPlainTextParser } from '../content/body/plainText';
import { Spinner } from '../ui/icons';
import { ChunkView, lazyChunk, type LazyChunk } from './lazyChunk';

const chunks: LazyChunk<never>[] = [];

/** A component that renders `load`'s component once its chunk is there (`loading` until then). */
function lazyView<P extends object>(
  load: () => Promise<ComponentType<P>>,
  loading: ReactNode = null,
  waitForReader = true,
): ComponentType<P> {
  // These views show the plain text of bodies: they appear with its exact
  // rendering, which needs the Markdown reader (except a view of the first
  // screen, which renders again once the reader is in).
  const chunk = lazyChunk<P>(
    waitForReader ? () => Promise.all([load(), loadPlainTextParser()]).then(([view]) => view) : load,
  );
  chunks.push(chunk as unknown as LazyChunk<never>);
  return function LazyView(props: P) {
    return <ChunkView chunk={chunk} props={props} loading={loading} />;
  };
}

const viewLoading = (
  <div className="ml-editor-loading">
    <Spinner size={14} />
  </div>
);

export const TodoCenter = lazyView<TodoCenterProps>(
  () => import('../todoviews/TodoCenter').then((m) => m.TodoCenter),
  viewLoading,
  false,
);
export const BoardPanel = lazyView<BoardPanelProps>(
  () => import('../browse/BoardPanel').then((m) => m.BoardPanel),
  viewLoading,
);
export const AccountSettingsDialog = lazyView<AccountSettingsDialogProps>(() =>
  import('../accounts/settings').then((m) => m.AccountSettingsDialog),
);
export const RevisionHistoryDialog = lazyView<RevisionHistoryDialogProps>(() =>
  import('../content/revisions/RevisionHistoryDialog').then((m) => m.RevisionHistoryDialog),
);
export const ExportMenu = lazyView<ExportMenuProps>(() => import('../content/export').then((m) => m.ExportMenu));
export const NoteTaxonomyEditor = lazyView<NoteTaxonomyEditorProps>(() =>
  import('../browse/NoteTaxonomyEditor').then((m) => m.NoteTaxonomyEditor),
);
export const EditorConflictPanel = lazyView<EditorConflictPanelProps>(() =>
  import('../offline/EditorConflictPanel').then((m) => m.EditorConflictPanel),
);
export const SyncQueuePanel = lazyView<SyncQueuePanelProps>(() =>
  import('../offline/SyncQueuePanel').then((m) => m.SyncQueuePanel),
);
export const TodoQueueSection = lazyView<TodoQueueSectionProps>(() =>
  import('../todoviews/TodoQueueSection').then((m) => m.TodoQueueSection),
);
export const ShareIntakeDialog = lazyView<ShareIntakeDialogProps>(() =>
  import('../sharing/intake/ShareIntakeDialog').then((m) => m.ShareIntakeDialog),
);
export const AccountShareSentDialog = lazyView<{ onClose(): void }>(() =>
  import('../sharing/AccountShareSentDialog').then((m) => m.AccountShareSentDialog),
);
export const AccountShareInboxDialog = lazyView<AccountShareInboxDialogProps>(() =>
  import('../sharing/AccountShareInboxDialog').then((m) => m.AccountShareInboxDialog),
);
export const ShareNoteDialog = lazyView<ShareNoteDialogProps>(() =>
  import('../sharing/ShareNoteDialog').then((m) => m.ShareNoteDialog),
);

/** Fetches every view above ahead of need; a failure is left for the view's own load to show. */
export function preloadLaterViews(): void {
  for (const chunk of chunks) chunk.preload().catch(() => {});
}
