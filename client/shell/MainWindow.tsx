import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { styleInEffect } from '../core/preferencesStyle';
import { CalendarCard } from '../browse/CalendarCard';
import { todayIso } from '../core/dates';
import { Icon } from '../ui/icons';
import { useCalendarMonth, type ListRow, type ListView } from '../browse/listQueries';
import { NoteListPanel } from '../browse/NoteListPanel';
import { EMPTY_TITLE_TEXT, type NoteRecord } from '../core/notes';
import type { SessionUser } from '../core/session';
import { useOfflineMode, useSessionState } from '../core/sessionHooks';
import { useAutosave } from '../offline/autosave';
import { useOfflineCacheRefresh } from '../offline/hooks';
import {
  FIRST_SCREEN_FALLBACK_MS,
  firstScreenReported,
  markFirstScreenDrawn,
  subscribeFirstScreenReported,
} from '../core/firstScreen';
import { startOfflineRuntime } from '../offline/runtime';
import { onDraftFromOtherTab } from '../offline/draftChannel';
import { setSyncEditorPort } from '../offline/syncNow';
import { registerBackHandler } from '../core/platform';
import { Banners } from './Banners';
import { preloadBodyEditor } from './BodyEditor';
import { Drawer } from './Drawer';
import { effectOfOtherTabDraft } from './draftFromOtherTab';
import { isEdgeSwipeBack, toolbarOffset, wideGridColumns, type Point } from './layout';
import { editorPageOpen, newNoteDraftIdOf, openNoteOf, type NavState } from './navigation';
import { NotePage } from './NotePage';
import { filingSettings, hasFooter, SiteFooter } from './SiteFooter';
import { shellKind } from '../core/platform/shellKind';
import { TopBar } from './TopBar';
import { useMainWindow } from './useMainWindow';
import './mainWindow.css';
import { DayTodosPanel, TodoResultsPanel } from '../todoviews/TodoPanels';
import { todoDateMode } from '../todos/grouping';
import { useShareIntake } from '../sharing/intake/useShareIntake';
import { TaxonomyPanel } from '../browse/TaxonomyPanel';
import { useConfirm } from '../ui/ConfirmDialog';
import { accountScopeCheck } from '../core/session';
import { memoDisplayText, todoQueueTargets, type BoardTodoRow } from '../todos';
import { todoReplay } from '../todoviews/todoQueue';
import { useOfflineDrafts } from '../offline/hooks';
import type { QueuedCompletion } from '../browse/BoardPanel';
import { revisionHistoryBlock } from '../content/revisions/revisionHistoryBlock';
import { useTodoCommands } from '../todoviews/todoCommands';
import {
  AccountSettingsDialog,
  AccountShareInboxDialog,
  AccountShareSentDialog,
  BoardPanel,
  EditorConflictPanel,
  ExportMenu,
  NoteTaxonomyEditor,
  preloadLaterViews,
  RevisionHistoryDialog,
  ShareIntakeDialog,
  ShareNoteDialog,
  SyncQueuePanel,
  TodoCenter,
  TodoQueueSection,
} from './lazyViews';

const PRELOAD_DELAY_MS = 1000;
const LIST_VIEWS = new Set(['day', 'trash', 'search', 'recent', 'all']);
const SWIPE_IGNORED = 'button, input, textarea, select, a';

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

/** The window in which every view of a signed-in user lives. */
export function MainWindow({ user }: { user: SessionUser }) {
  const offline = useOfflineMode();
  const kind = shellKind();
  const desktop = kind === 'desktop';
  const listScrollRef = useRef<HTMLDivElement>(null);
  const drawerButtonRef = useRef<HTMLButtonElement>(null);
  const pageRef = useRef<HTMLDivElement>(null);
  const editorFlushRef = useRef<(() => void) | null>(null);
  const { state, dispatch, ops, dirty, busy, autosaveStatus, setAutosaveStatus } = useMainWindow({
    account: user.id,
    offline,
    listScrollRef,
    editorFlushRef,
  });
  const confirm = useConfirm();
  const [accountOpen, setAccountOpen] = useState(false);
  const [shareNoteId, setShareNoteId] = useState<string | null>(null);
  const [sharesOpen, setSharesOpen] = useState<'sent' | 'inbox' | null>(null);
  const intake = useShareIntake(user.id);
  const [revisionsOpen, setRevisionsOpen] = useState(false);
  const queuedDrafts = useOfflineDrafts(user.id).data?.length ?? 0;
  const [notice, setNotice] = useState<string | null>(null);
  const width = useWindowWidth();
  const today = todayIso();
  const calendar = useCalendarMonth(user.id, state.viewingMonth);
  const editorPage = editorPageOpen(state);
  const interval = user.editor_preferences?.auto_save_interval_seconds ?? 30;
  const prefs = user.editor_preferences;
  const styledNote = openNoteOf(state);
  const editorPreferences = useMemo(
    () => ({ ...styleInEffect(prefs, styledNote), heading_collapse_level: prefs.heading_collapse_level }),
    [prefs, styledNote?.created_at, styledNote?.id],
  );

  const session = useSessionState();
  // The month's counts have come (or failed, or the window is offline).
  const firstScreenDrawn = offline || calendar.isError || (calendar.data !== undefined && !calendar.isFetching);
  const cache = useOfflineCacheRefresh(useSyncExternalStore(subscribeFirstScreenReported, firstScreenReported));
  const [queueOpen, setQueueOpen] = useState(false);
  const todoCommands = useTodoCommands(user.id).data ?? [];
  const boardQueued = useMemo(() => new Set(todoQueueTargets(todoCommands).todos.keys()), [todoCommands]);

  useAutosave({
    intervalSeconds: interval,
    account: user.id,
    facts: { dirty, saving: busy, hasConflict: state.conflict !== null, view: state.view },
    save: (auto) => ops.save(auto),
    setStatus: setAutosaveStatus,
  });

  // Background work of the account: the draft replay schedule.
  useEffect(() => startOfflineRuntime(), []);
  // The work that waits for the first screen also starts when the month's
  // counts take long.
  useEffect(() => {
    const timer = window.setTimeout(markFirstScreenDrawn, FIRST_SCREEN_FALLBACK_MS);
    return () => window.clearTimeout(timer);
  }, []);

  // The editor's code, and that of the views not on the first screen, is
  // fetched a second after the first screen is drawn (the month's counts
  // have come, or failed, and no fetch of them runs), once the window is
  // idle, so that it does not compete with the first screen and "新建笔记"
  // and the other views still open after the connection is lost. Fetching
  // them again does nothing.
  useEffect(() => {
    if (!firstScreenDrawn) return;
    markFirstScreenDrawn();
    const preload = () => {
      preloadBodyEditor();
      preloadLaterViews();
    };
    let idle: number | null = null;
    const timer = window.setTimeout(() => {
      if (window.requestIdleCallback) idle = window.requestIdleCallback(preload, { timeout: 3000 });
      else preload();
    }, PRELOAD_DELAY_MS);
    return () => {
      window.clearTimeout(timer);
      if (idle !== null) window.cancelIdleCallback(idle);
    };
  }, [firstScreenDrawn]);

  // The sync routine reads and replaces the editor's note through this port.
  const stateForPort = useRef(state);
  stateForPort.current = state;
  useEffect(() => {
    setSyncEditorPort({
      snapshot: () => {
        const s = stateForPort.current;
        if (s.editor.kind === 'none') return null;
        return { openNote: openNoteOf(s), newNoteDraftId: newNoteDraftIdOf(s), values: s.draft };
      },
      openSaved: (note) => dispatch({ type: 'showVersion', note }),
      rebase: (note) => dispatch({ type: 'rebase', note }),
      draftDropped: (note, message) => dispatch({ type: 'draftDropped', note, message }),
    });
    return () => setSyncEditorPort(null);
  }, [dispatch]);

  // Another tab queued a draft of the note open here: the queue no longer
  // holds this tab's text, so its editor shows the conflict (or, holding
  // nothing of its own, the queued text) instead of going on over it.
  useEffect(
    () =>
      onDraftFromOtherTab((account, draft) => {
        if (account !== user.id) return;
        const effect = effectOfOtherTabDraft(stateForPort.current, draft);
        if (effect.kind === 'conflict') dispatch({ type: 'setConflict', conflict: effect.conflict });
        else if (effect.kind === 'show') dispatch({ type: 'showVersion', note: effect.note });
      }),
    [dispatch, user.id],
  );

  // The Android back key closes the topmost open thing, in this order.
  const backState = useRef({ state, accountOpen, editorPage, queueOpen, revisionsOpen });
  backState.current = { state, accountOpen, editorPage, queueOpen, revisionsOpen };
  useEffect(
    () =>
      registerBackHandler(() => {
        const { state: s, accountOpen: account, editorPage: page, queueOpen: queue, revisionsOpen: revisions } = backState.current;
        if (queue) {
          setQueueOpen(false);
          return true;
        }
        if (revisions) {
          setRevisionsOpen(false);
          return true;
        }
        if (s.metadataExpanded && page) {
          dispatch({ type: 'setMetadataExpanded', expanded: false });
          return true;
        }
        if (account) {
          setAccountOpen(false);
          return true;
        }
        if (s.drawerOpen) {
          dispatch({ type: 'setDrawer', open: false });
          return true;
        }
        if (page) {
          void ops.back();
          return true;
        }
        return false;
      }),
    [dispatch, ops],
  );

  // The editor page starts at its top; the list's offset is kept in the snapshot.
  useEffect(() => {
    if (editorPage) window.scrollTo(0, 0);
  }, [editorPage]);

  // Edge swipe back on the editor page of the narrow layout.
  useEffect(() => {
    if (!editorPage) return;
    let start: Point | null = null;
    const onStart = (e: TouchEvent) => {
      const t = e.touches[0];
      const target = e.target as Element | null;
      start = t && !target?.closest(SWIPE_IGNORED) ? { x: t.clientX, y: t.clientY } : null;
    };
    const onEnd = (e: TouchEvent) => {
      const t = e.changedTouches[0];
      if (start && t && isEdgeSwipeBack(start, { x: t.clientX, y: t.clientY }, window.innerWidth)) void ops.back();
      start = null;
    };
    window.addEventListener('touchstart', onStart, { passive: true });
    window.addEventListener('touchend', onEnd);
    return () => {
      window.removeEventListener('touchstart', onStart);
      window.removeEventListener('touchend', onEnd);
    };
  }, [editorPage, ops]);

  // Keep the editor toolbar in sight when an on-screen keyboard shrinks the viewport.
  useEffect(() => {
    const vv = window.visualViewport;
    const el = pageRef.current;
    if (!vv || !el) return;
    const update = () =>
      el.style.setProperty('--ml-toolbar-offset', `${toolbarOffset(window.innerHeight, vv.height, vv.offsetTop)}px`);
    update();
    vv.addEventListener('resize', update);
    vv.addEventListener('scroll', update);
    return () => {
      vv.removeEventListener('resize', update);
      vv.removeEventListener('scroll', update);
    };
  }, []);

  const openTodo = useCallback((noteId: string, taskOrder: number) => void ops.openTodoNote(noteId, taskOrder), [ops]);

  const openRow = useCallback(
    (row: ListRow, view: ListView) => {
      if (view === 'day' || view === 'trash') void ops.openFromList(row as NoteRecord);
      else void ops.openById(row.id);
    },
    [ops],
  );

  const search = {
    searchDraft: state.searchDraft,
    submittedSearch: state.submittedSearch,
    startDraft: state.startDraft,
    endDraft: state.endDraft,
    submittedStart: state.submittedStart,
    submittedEnd: state.submittedEnd,
    topicId: state.topicId,
    tagId: state.tagId,
  };

  const leftColumn = (
    <>
      <CalendarCard
        viewingMonth={state.viewingMonth}
        selectedDate={state.selectedDate}
        dateSelected={state.dateSelected}
        today={today}
        summary={calendar.error ? undefined : calendar.data}
        fetching={calendar.isFetching}
        onPick={(d) => void ops.pickDate(d)}
        onToday={() => void ops.goToday()}
        onMoveMonth={(delta) => dispatch({ type: 'moveMonth', delta })}
      />
      {offline ? null : (
        <TaxonomyPanel
          selectedTopicId={state.topicId}
          selectedTagId={state.tagId}
          confirm={confirm}
          onSelectTopic={(id) => void ops.selectTopic(id)}
          onSelectTag={(id) => void ops.selectTag(id)}
        />
      )}
      {offline ? (
        <p className="ml-card ml-side-notice">
          离线时分类筛选不可用；
          {desktop
            ? 'Windows 桌面待办中心读取本机缓存，操作会排队等待联网同步。'
            : '待办中心不可用；可以按日期、标题和正文浏览已缓存笔记。'}
        </p>
      ) : null}
    </>
  );

  const listPanel = LIST_VIEWS.has(state.view) ? (
    <NoteListPanel
      account={user.id}
      view={state.view as ListView}
      selectedDate={state.selectedDate}
      search={search}
      activeNoteId={openNoteOf(state)?.id ?? null}
      scrollRef={listScrollRef}
      onOpen={openRow}
      onNewNote={() => void ops.newNote()}
      onToggleTrash={() => void ops.toggleTrash()}
      onClose={state.narrow ? undefined : () => dispatch({ type: 'setRightColumn', shown: false })}
      onSearchDraft={(text) => dispatch({ type: 'searchDraft', text })}
      onSearchDates={(change) => dispatch({ type: 'dateDrafts', ...change })}
      onSubmitSearch={() => dispatch({ type: 'submitSearch' })}
      onClearSearch={() => dispatch({ type: 'clearSearch' })}
      dayTodos={
        <DayTodosPanel day={state.selectedDate} account={user.id} offline={offline} desktop={desktop} onOpenTodo={openTodo} />
      }
    />
  ) : state.view === 'todos' ? (
    <TodoSidePanel
      state={state}
      offline={offline}
      onOpenTodo={openTodo}
      onToggleTrash={() => void ops.toggleTrash()}
      onClose={state.narrow ? undefined : () => dispatch({ type: 'setRightColumn', shown: false })}
    />
  ) : null;

  let centre: ReactNode;
  if (state.view === 'todos') {
    centre = (
      <div className="ml-note-page">
        {state.message ? (
          <p className="ml-message is-error" role="alert">
            <Icon name="alert" size={16} />
            <span>{state.message}</span>
          </p>
        ) : null}
        {offline && !desktop ? (
          <Placeholder title="待办中心" text="待办中心需要联网；已缓存笔记仍可离线阅读。" />
        ) : (
          <TodoCenter
            account={user.id}
            offline={offline}
            desktop={desktop}
            narrow={state.narrow}
            dateMode={todoDateMode(prefs?.todo_date_mode)}
            onOpenTodo={openTodo}
          />
        )}
      </div>
    );
  } else if (state.view === 'board') {
    centre = (
      <BoardPanel
        account={user.id}
        offline={offline}
        android={kind === 'android'}
        draftRange={state.boardRangeDraft}
        appliedRange={state.boardRange}
        onDraftChange={(draft) => dispatch({ type: 'setBoardRange', draft })}
        onApply={(range) => dispatch({ type: 'setBoardRange', draft: range, applied: range })}
        onOpenNote={(id) => void ops.openById(id)}
        onOpenTodoNote={(noteId, taskOrder) => void ops.openTodoNote(noteId, taskOrder)}
        queueCompletion={desktop ? (row, tryNow) => queueBoardCompletion(user.id, row, tryNow) : undefined}
        queuedTargets={desktop ? boardQueued : undefined}
      />
    );
  } else {
    centre = (
      <NotePage
        state={state}
        offline={offline}
        busy={busy}
        dirty={dirty}
        autosaveStatus={autosaveStatus}
        autosaveInterval={interval > 0 ? interval : null}
        onEdit={ops.editDraft}
        editorFlushRef={editorFlushRef}
        onSave={() => void ops.save(false)}
        onMoveToTrash={() => void ops.moveToTrash()}
        onShare={() => setShareNoteId(openNoteOf(state)?.id ?? null)}
        onRestore={() => void ops.restore()}
        onNewNote={() => void ops.newNote()}
        onToggleMetadata={() => dispatch({ type: 'setMetadataExpanded', expanded: !state.metadataExpanded })}
        editorPreferences={editorPreferences}
        exportMenu={
          <ExportMenu
            title={state.draft.title}
            bodyMarkdown={state.draft.body_md}
            offline={offline}
            headingNumbering={editorPreferences.heading_numbering ?? null}
          />
        }
        taxonomyEditor={
          openNoteOf(state) ? (
            <NoteTaxonomyEditor
              key={openNoteOf(state)?.id}
              noteId={openNoteOf(state)?.id ?? ''}
              rev={openNoteOf(state)?.rev ?? 0}
              disabled={busy || dirty || state.conflict !== null}
              onChanged={(rev, updated_at) => dispatch({ type: 'patchOpenNote', fields: { rev, updated_at } })}
            />
          ) : null
        }
        onTaskFocused={() => dispatch({ type: 'setTaskFocus', taskOrder: null })}
        onEditorError={(message) => dispatch({ type: 'setMessage', message })}
        conflictPanel={
          state.conflict ? (
            <EditorConflictPanel
              conflict={state.conflict}
              values={state.draft}
              saving={busy}
              onChange={(conflict) => dispatch({ type: 'setConflict', conflict })}
              onTakeServiceVersion={(latest) => void ops.takeServiceVersion(latest)}
              onOverwrite={(latest) => void ops.overwrite(latest)}
              onTitleRequired={() => dispatch({ type: 'setMessage', message: EMPTY_TITLE_TEXT })}
            />
          ) : null
        }
      />
    );
  }

  const revisionNote = openNoteOf(state);
  const revisionBlock = revisionHistoryBlock(revisionNote, offline, busy);
  const todoFilterActive = state.dateSelected || state.topicId !== null || state.tagId !== null;
  const footer = filingSettings();
  const showFooter = hasFooter(footer, kind === 'browser');
  const board = state.view === 'board';
  const showRight = !board && state.rightColumnShown && listPanel !== null;
  const workspace = Math.max(0, width - 40);

  let columns: ReactNode;
  if (state.narrow) {
    const showList = LIST_VIEWS.has(state.view) && !editorPage;
    columns = <main className="ml-narrow-column">{showList ? listPanel : centre}</main>;
  } else {
    columns = (
      <div
        className="ml-columns"
        style={{ gridTemplateColumns: wideGridColumns(workspace, !board, showRight) }}
      >
        {board ? null : <aside className="ml-left-column" aria-label="日历和主题树">{leftColumn}</aside>}
        <main className="ml-centre-column">{centre}</main>
        {showRight ? <aside className="ml-right-column">{listPanel}</aside> : null}
      </div>
    );
  }

  return (
    <div
      ref={pageRef}
      className={`ml-app${state.narrow ? ' is-narrow' : ' is-wide'}${editorPage ? ' is-editor-page' : ''}${showFooter ? ' has-footer' : ''}`}
    >
      <TopBar
        view={state.view}
        narrow={state.narrow}
        editorPage={editorPage}
        offline={offline}
        desktop={desktop}
        username={user.username}
        drawerButtonRef={drawerButtonRef}
        onTab={(view) => void ops.switchView(view, { fromTab: true })}
        onOpenDrawer={() => dispatch({ type: 'setDrawer', open: true })}
        onBack={() => void ops.back()}
        onHome={(href) => void ops.goHome(href)}
        onAccount={() => setAccountOpen(true)}
        onWindowError={(text) => dispatch({ type: 'setMessage', message: text })}
      />
      <Banners
        offline={offline}
        desktop={desktop}
        cacheRefreshing={cache.refreshing}
        cacheRefreshFailed={cache.failed}
        pendingShares={intake.waiting}
        shareDialogOpen={intake.dialogOpen}
        onContinueShares={intake.openDialog}
      />
      {columns}
      {state.narrow ? (
        <Drawer
          open={state.drawerOpen}
          showsTodoResults={state.view === 'todos' && state.drawerShowsTodoResults}
          onClose={() => dispatch({ type: 'setDrawer', open: false })}
          returnFocus={drawerButtonRef}
        >
          {state.view === 'todos' && state.drawerShowsTodoResults ? (
            <TodoSidePanel
              state={state}
              offline={offline}
              onOpenTodo={openTodo}
              onToggleTrash={() => void ops.toggleTrash()}
              onAdjustFilters={() => dispatch({ type: 'setDrawerTodoResults', show: false })}
            />
          ) : (
            <>
              {state.view === 'todos' && todoFilterActive ? (
                <button
                  type="button"
                  className="ml-btn ml-btn-quiet"
                  onClick={() => dispatch({ type: 'setDrawerTodoResults', show: true })}
                >
                  <Icon name="back" size={15} />
                  返回筛选结果
                </button>
              ) : null}
              {leftColumn}
            </>
          )}
        </Drawer>
      ) : null}
      {accountOpen ? (
        <AccountSettingsDialog
          user={user}
          offline={offline}
          queued={queuedDrafts + todoCommands.length}
          shell={kind}
          revisionBlock={revisionBlock}
          registration={{ number: footer.icpNumber, url: footer.icpUrl }}
          onClose={() => setAccountOpen(false)}
          onSignOutFailure={setNotice}
          onOpenQueue={() => {
            setAccountOpen(false);
            setQueueOpen(true);
          }}
          onOpenSentShares={() => {
            setAccountOpen(false);
            setSharesOpen('sent');
          }}
          onOpenInbox={() => {
            setAccountOpen(false);
            setSharesOpen('inbox');
          }}
          onOpenRevisions={() => {
            setAccountOpen(false);
            setRevisionsOpen(true);
          }}
        />
      ) : null}
      {revisionsOpen && revisionNote ? (
        <RevisionHistoryDialog
          noteId={revisionNote.id}
          currentRev={revisionNote.rev}
          confirm={confirm}
          onClose={() => setRevisionsOpen(false)}
          onRestored={(note) => {
            setRevisionsOpen(false);
            void ops.takeServiceVersion(note);
          }}
        />
      ) : null}
      {intake.dialogOpen && intake.current ? (
        <ShareIntakeDialog
          key={intake.current.id}
          userId={user.id}
          offline={offline}
          share={intake.current}
          waiting={intake.waiting}
          openNoteBusy={(noteId) => openNoteOf(state)?.id === noteId && (dirty || busy || state.conflict !== null)}
          onSaved={(share, text) => {
            intake.saved(share);
            if (text) dispatch({ type: 'setMessage', message: text });
          }}
          onLater={intake.later}
        />
      ) : null}
      {sharesOpen === 'sent' ? <AccountShareSentDialog onClose={() => setSharesOpen(null)} /> : null}
      {sharesOpen === 'inbox' ? <AccountShareInboxDialog userId={user.id} onClose={() => setSharesOpen(null)} /> : null}
      {shareNoteId ? <ShareNoteDialog key={shareNoteId} noteId={shareNoteId} onClose={() => setShareNoteId(null)} /> : null}
      {queueOpen && !session.signingOut ? (
        <div className="ml-modal-layer">
          <div className="ml-modal-backdrop" onClick={() => setQueueOpen(false)} aria-hidden="true" />
          <div className="ml-modal ml-queue-modal">
            <SyncQueuePanel
              account={user.id}
              online={!offline}
              onClose={() => setQueueOpen(false)}
              todoCount={todoCommands.length}
              todoSection={
                <TodoQueueSection account={user.id} online={!offline} openNoteId={() => openNoteOf(stateForPort.current)?.id ?? null} />
              }
            />
          </div>
        </div>
      ) : null}
      {notice ? (
        <div className="ml-toast" role="alert">
          <Icon name="alert" size={16} />
          <span>{notice}</span>
          <button type="button" className="ml-icon-btn" aria-label="关闭提示" onClick={() => setNotice(null)}>
            <Icon name="close" size={14} />
          </button>
        </div>
      ) : null}
      {showFooter ? <SiteFooter settings={footer} /> : null}
    </div>
  );
}

function Placeholder({ title, text, icon = 'info' }: { title: string; text: string; icon?: 'info' | 'check' | 'board' }) {
  return (
    <section className="ml-card ml-placeholder" aria-label={title}>
      <span className="ml-empty-mark" aria-hidden="true">
        <Icon name={icon} size={26} />
      </span>
      <h2>{title}</h2>
      <p>{text}</p>
    </section>
  );
}

/** Right column of the todo centre: the filtered results, or the hint panel. */
function TodoSidePanel({
  state,
  offline,
  onOpenTodo,
  onToggleTrash,
  onClose,
  onAdjustFilters,
}: {
  state: NavState;
  offline: boolean;
  onOpenTodo(noteId: string, taskOrder: number): void;
  onToggleTrash(): void;
  onClose?: () => void;
  onAdjustFilters?: () => void;
}) {
  const filtered = state.dateSelected || state.topicId !== null || state.tagId !== null;
  if (filtered) {
    return (
      <TodoResultsPanel
        filter={{ dueDate: state.dateSelected ? state.selectedDate : null, topicId: state.topicId, tagId: state.tagId }}
        offline={offline}
        onOpenTodo={onOpenTodo}
        onAdjustFilters={onAdjustFilters}
        onClose={onClose}
        onToggleTrash={onToggleTrash}
      />
    );
  }
  return (
    <section className="ml-list-panel" aria-label="待办事项">
      <header className="ml-list-head">
        <div className="ml-list-title">
          <h2>待办事项</h2>
        </div>
      </header>
      <div className="ml-list-body">
        <p className="ml-muted ml-pad">从左侧选择日历、主题或标签后，筛选结果会显示在右侧；中间始终保留全量待办。</p>
        <div className="ml-list-foot">
          <button type="button" className="ml-btn ml-btn-quiet" onClick={onToggleTrash}>
            <Icon name="trash" size={15} />
            回收站
          </button>
        </div>
      </div>
    </section>
  );
}

/** Completes a board todo through the desktop's todo queue (sent at once when online). */
async function queueBoardCompletion(account: string, row: BoardTodoRow, tryNow: boolean): Promise<QueuedCompletion> {
  const result = await todoReplay().enqueueTodoCommand(
    account,
    {
      noteId: row.note_id,
      blockKey: row.block_key,
      baseRev: row.note_rev,
      payload: { kind: 'toggle', done: true, completionDate: todayIso() },
      targetText: memoDisplayText(row.text),
    },
    tryNow,
    accountScopeCheck(account),
  );
  if (result.status === 'synced') return { kind: 'synced' };
  return { kind: result.status === 'conflict' ? 'conflict' : 'queued', message: result.message };
}
