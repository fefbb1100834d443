// The main window's navigation operations: each asks the unsaved-changes
// guard first (only when the draft is dirty) and then applies its transition.

import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { errorMessage, isTransientFailure } from '../core/api';
import { refreshNoteViews, type NoteRecord } from '../core/notes';
import { onServiceBack } from '../core/reachability';
import { accountScopeCheck, registerSignOutParticipant } from '../core/session';
import { cacheNote } from '../offline/cache';
import { todayIso, type IsoDate } from '../core/dates';
import { localNote } from '../offline/localNotes';
import { fullCopySource } from '../offline/seams';
import { useConfirm } from '../ui/ConfirmDialog';
import { shellKind } from '../core/platform/shellKind';
import {
  GUARD,
  initialNavState,
  isDraftDirty,
  isNarrowWidth,
  isNewNote,
  navReducer,
  newNoteDraftIdOf,
  openNoteOf,
  type EditorDraft,
  type NavAction,
  type NavState,
  type ScrollOffsets,
  type ViewMode,
} from './navigation';
import { saveNote } from '../offline/save';
import {
  fetchNote,
  moveNoteToTrash,
  restoreNoteFromTrash,
  type EditorSaveEffects,
} from './noteSave';

export const LOCAL_FULL_COPY_MESSAGE = '正在查看 Windows 本地缓存；已缓存笔记可编辑，保存后进入同步队列。';
export const LOCAL_DRAFT_MESSAGE = '正在查看本地草稿，尚未与服务端同步。';
export const LOCAL_CACHE_MESSAGE = '正在查看离线缓存，内容为只读。';

function windowWidth(): number {
  return typeof window === 'undefined' ? 1280 : window.innerWidth;
}

export interface MainWindowOptions {
  account: string;
  offline: boolean;
  listScrollRef: RefObject<HTMLDivElement | null>;
  /**
   * Set by the editor view to a function that reports its current content
   * at once (pending keystrokes included); the save calls it first.
   */
  editorFlushRef?: MutableRefObject<(() => void) | null>;
}

/** Messages of a note opened from local data, stale once the service answers again. */
const LOCAL_VIEW_MESSAGES: ReadonlySet<string> = new Set([LOCAL_CACHE_MESSAGE, LOCAL_FULL_COPY_MESSAGE]);

export function useMainWindow({ account, offline, listScrollRef, editorFlushRef }: MainWindowOptions) {
  const [state, dispatchToReact] = useReducer(navReducer, undefined, () =>
    initialNavState(todayIso(), isNarrowWidth(windowWidth())),
  );
  // The state as of the last action, ahead of the next render: a save that
  // starts right after a keystroke must see that keystroke.
  const stateRef = useRef<NavState>(state);
  const renderedRef = useRef<NavState>(state);
  if (renderedRef.current !== state) {
    renderedRef.current = state;
    stateRef.current = state;
  }
  const dispatch = useCallback((action: NavAction) => {
    stateRef.current = navReducer(stateRef.current, action);
    dispatchToReact(action);
  }, []);
  const confirm = useConfirm();
  const client = useQueryClient();
  /** A create, update, delete or restore call is in flight. */
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [autosaveStatus, setAutosaveStatus] = useState<string | null>(null);

  const dirty = isDraftDirty(state);

  const guard = useCallback(
    async (message: string): Promise<boolean> => {
      if (!isDraftDirty(stateRef.current)) return true;
      return confirm({ title: '放弃未保存更改？', message, confirmLabel: '继续', tone: 'default' });
    },
    [confirm],
  );

  const scroll = useCallback(
    (): ScrollOffsets => ({
      list: listScrollRef.current?.scrollTop ?? 0,
      page: typeof window === 'undefined' ? 0 : window.scrollY,
    }),
    [listScrollRef],
  );

  // Narrow flag follows the window width.
  useEffect(() => {
    const onResize = () => dispatch({ type: 'setNarrow', narrow: isNarrowWidth(window.innerWidth) });
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const openFromList = useCallback(
    async (note: NoteRecord) => {
      if (!(await guard(GUARD.switchNote))) return;
      dispatch({ type: 'openFromList', note, scroll: scroll() });
    },
    [guard, scroll],
  );

  /** Looks a note up locally after the service could not be reached. */
  const openLocally = useCallback(
    async (id: string): Promise<boolean> => {
      const full = shellKind() === 'desktop' ? fullCopySource() : null;
      if (full?.note && (await full.hasBaseline(account))) {
        const note = await full.note(account, id);
        if (note) {
          dispatch({ type: 'openByIdSuccess', note: { ...note, offline_editable: true }, message: LOCAL_FULL_COPY_MESSAGE });
          return true;
        }
      }
      const note = await localNote(account, id);
      if (!note) return false;
      dispatch({
        type: 'openByIdSuccess',
        note,
        message: note.offline_draft ? LOCAL_DRAFT_MESSAGE : LOCAL_CACHE_MESSAGE,
      });
      return true;
    },
    [account],
  );

  const openById = useCallback(
    async (id: string) => {
      if (!(await guard(GUARD.switchNote))) return;
      dispatch({ type: 'openByIdStart', scroll: scroll() });
      try {
        const note = await fetchNote(id);
        dispatch({ type: 'openByIdSuccess', note });
      } catch (error) {
        if (isTransientFailure(error)) {
          try {
            if (await openLocally(id)) return;
          } catch (localError) {
            console.warn('local note lookup failed', localError);
          }
        }
        dispatch({ type: 'setMessage', message: errorMessage(error) });
      }
    },
    [guard, scroll, openLocally],
  );

  const openTodoNote = useCallback(
    async (noteId: string, taskOrder: number) => {
      if (!(await guard(GUARD.switchNote))) return;
      dispatch({ type: 'openTodoNoteStart', scroll: scroll() });
      try {
        const note = await fetchNote(noteId);
        dispatch({ type: 'openTodoNoteSuccess', note, taskOrder });
      } catch (error) {
        dispatch({ type: 'setMessage', message: errorMessage(error) });
      }
    },
    [guard, scroll],
  );

  const pickDate = useCallback(
    async (date: IsoDate) => {
      if (!(await guard(GUARD.pickDate))) return;
      dispatch({ type: 'pickDate', date });
    },
    [guard],
  );

  const goToday = useCallback(async () => {
    if (!(await guard(GUARD.pickDate))) return;
    dispatch({ type: 'goToday', today: todayIso() });
  }, [guard]);

  const newNote = useCallback(async () => {
    if (!(await guard(GUARD.newNote))) return;
    dispatch({ type: 'newNote', today: todayIso(), scroll: scroll() });
  }, [guard, scroll]);

  const switchView = useCallback(
    async (view: ViewMode, options: { keepDrawer?: boolean; fromTab?: boolean } = {}) => {
      if (!(await guard(GUARD.leave))) return;
      dispatch({ type: 'switchView', view, today: todayIso(), ...options });
    },
    [guard],
  );

  const toggleTrash = useCallback(async () => {
    if (!(await guard(GUARD.leave))) return;
    dispatch({ type: 'toggleTrash' });
  }, [guard]);

  const selectTopic = useCallback(
    async (id: string | null) => {
      if (id !== null && !(await guard(GUARD.leave))) return;
      dispatch({ type: 'selectTopic', id });
    },
    [guard],
  );

  const selectTag = useCallback(
    async (id: string | null) => {
      if (id !== null && !(await guard(GUARD.leave))) return;
      dispatch({ type: 'selectTag', id });
    },
    [guard],
  );

  const back = useCallback(async () => {
    if (!(await guard(GUARD.backToList))) return;
    const snap = stateRef.current.snapshot;
    dispatch({ type: 'back' });
    if (snap) {
      requestAnimationFrame(() => {
        if (listScrollRef.current) listScrollRef.current.scrollTop = snap.scroll.list;
        window.scrollTo(0, snap.scroll.page);
      });
    }
  }, [guard, listScrollRef]);

  /** The create, update, delete or restore call in flight, if any. */
  const callRef = useRef<Promise<void> | null>(null);
  const runNoteCall = useCallback(async (call: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    const running = (async () => {
      try {
        await call();
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    })();
    callRef.current = running;
    try {
      await running;
    } finally {
      if (callRef.current === running) callRef.current = null;
    }
  }, []);

  // Sign-out waits for a note call in flight, so that its answer (or its
  // fallback into the draft queue) lands before the account's data is wiped.
  useEffect(
    () =>
      registerSignOutParticipant({
        waitForWrites: async (id) => {
          if (id !== account) return;
          while (callRef.current) await callRef.current.catch(() => {});
        },
      }),
    [account],
  );

  /**
   * The editor's save. `base` replaces the open record as the revision the
   * change is made on (overwriting the service's version after a conflict).
   */
  const save = useCallback(
    (auto = false, base?: NoteRecord) =>
      runNoteCall(async () => {
        // The editor's current content, not the last rendered state.
        try {
          editorFlushRef?.current?.();
        } catch (error) {
          console.warn('reading the editor content failed', error);
        }
        const s = stateRef.current;
        const effects: EditorSaveEffects = {
          draftId: () => {
            const current = newNoteDraftIdOf(stateRef.current);
            if (current) return current;
            const id = crypto.randomUUID();
            stateRef.current = navReducer(stateRef.current, { type: 'setNewNoteDraftId', id });
            dispatch({ type: 'setNewNoteDraftId', id });
            return id;
          },
          saved: (note, sent, wasNew, draftId) => dispatch({ type: 'saved', note, sent, wasNew, draftId }),
          message: (text) => dispatch({ type: 'setMessage', message: text }),
          status: setAutosaveStatus,
          conflict: (noteId) =>
            dispatch({ type: 'setConflict', conflict: { noteId, latest: null, loading: true, loadError: null } }),
        };
        if (!auto) dispatch({ type: 'setMessage', message: null });
        await saveNote(
          {
            account,
            openNote: base ?? openNoteOf(s),
            newNote: isNewNote(s),
            draft: s.draft,
            selectedDate: s.selectedDate,
            offline,
            auto,
            client,
            stillCurrent: accountScopeCheck(account, client),
          },
          effects,
        );
      }),
    [runNoteCall, account, offline, client, editorFlushRef],
  );

  const moveToTrash = useCallback(async () => {
    const note = openNoteOf(stateRef.current);
    if (!note || busyRef.current) return;
    if (!(await guard(GUARD.moveToTrash))) return;
    const ok = await confirm({
      title: '移入回收站？',
      message: `将「${note.title}」移入回收站？`,
      confirmLabel: '移入回收站',
      tone: 'danger',
    });
    if (!ok) return;
    await runNoteCall(async () => {
      try {
        await moveNoteToTrash(client, note);
        if (openNoteOf(stateRef.current)?.id === note.id) dispatch({ type: 'deleted' });
      } catch (error) {
        dispatch({ type: 'setMessage', message: errorMessage(error) });
      }
    });
  }, [guard, confirm, runNoteCall, client]);

  const restore = useCallback(async () => {
    const note = openNoteOf(stateRef.current);
    if (!note) return;
    await runNoteCall(async () => {
      try {
        const restored = await restoreNoteFromTrash(client, note);
        dispatch({ type: 'restored', note: restored });
        // Like every successful note write, the restored note enters the offline cache.
        await cacheNote(account, restored).catch((error) => console.warn('caching the restored note failed', error));
        await client.invalidateQueries({ queryKey: ['offline-notes', account] });
      } catch (error) {
        dispatch({ type: 'setMessage', message: errorMessage(error) });
      }
    });
  }, [runNoteCall, client, account]);

  const takeServiceVersion = useCallback(
    async (latest: NoteRecord) => {
      const oldDate = openNoteOf(stateRef.current)?.note_date;
      dispatch({ type: 'showVersion', note: latest });
      await refreshNoteViews(client, oldDate ? [oldDate, latest.note_date] : [latest.note_date]);
    },
    [client],
  );

  const overwrite = useCallback(
    (latest: NoteRecord) => {
      dispatch({ type: 'setConflict', conflict: null });
      const open = openNoteOf(stateRef.current);
      return save(false, open ? { ...open, rev: latest.rev } : latest);
    },
    [save],
  );

  const editDraft = useCallback((fields: Partial<EditorDraft>) => dispatch({ type: 'editDraft', fields }), [dispatch]);

  // Leaving the page through the brand link: guarded like every other
  // navigation; once the user agreed, the browser's own prompt is not asked again.
  const leavingRef = useRef(false);
  const goHome = useCallback(
    async (href: string) => {
      if (!(await guard(GUARD.leave))) return;
      leavingRef.current = true;
      window.location.assign(href);
    },
    [guard],
  );

  // While the editor holds unsaved text, closing or reloading the page asks the browser's question.
  useEffect(() => {
    if (!dirty) return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (leavingRef.current) return;
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [dirty]);

  // A note opened from local data while the service could not be reached is
  // read again once it answers: the "read-only cache" message is stale then.
  const rereadLocalView = useCallback(async () => {
    const s = stateRef.current;
    const open = openNoteOf(s);
    if (!open || !s.message || !LOCAL_VIEW_MESSAGES.has(s.message)) return;
    let note: NoteRecord;
    try {
      note = await fetchNote(open.id);
    } catch {
      return; // still unreachable: the message holds
    }
    const now = stateRef.current;
    if (openNoteOf(now)?.id !== open.id || !now.message || !LOCAL_VIEW_MESSAGES.has(now.message)) return;
    if (isDraftDirty(now)) dispatch({ type: 'setMessage', message: null });
    else dispatch({ type: 'refreshOpenNote', note });
  }, [dispatch]);
  useEffect(() => onServiceBack(() => void rereadLocalView()), [rereadLocalView]);
  useEffect(() => {
    if (!offline) void rereadLocalView();
  }, [offline, rereadLocalView]);

  const ops = useMemo(
    () => ({
      openFromList,
      openById,
      openTodoNote,
      pickDate,
      goToday,
      newNote,
      switchView,
      toggleTrash,
      selectTopic,
      selectTag,
      back,
      save,
      moveToTrash,
      restore,
      editDraft,
      takeServiceVersion,
      overwrite,
      goHome,
    }),
    [openFromList, openById, openTodoNote, pickDate, goToday, newNote, switchView, toggleTrash, selectTopic, selectTag, back, save, moveToTrash, restore, editDraft, takeServiceVersion, overwrite, goHome],
  );

  return { state, dispatch, ops, dirty, busy, autosaveStatus, setAutosaveStatus };
}

export type MainWindowOps = ReturnType<typeof useMainWindow>['ops'];
