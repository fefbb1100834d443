// The main window's navigation record and the pure transitions on it.
//
// Every navigation operation is split in two: the guard (asked by the caller
// only when the draft is dirty, see isDraftDirty) and the transition here,
// which runs only once the guard went through. Nothing in this file touches
// the DOM or the service; scroll offsets are passed in and handed back.

import { firstDayOfMonth, lastDayOfMonth, monthOf, type IsoDate, type YearMonth } from '../core/dates';
import { UNTITLED_TEXT, type NoteRecord } from '../core/notes';
import type { SearchFields } from '../browse/searchCriteria';

export type ViewMode = 'todos' | 'day' | 'trash' | 'search' | 'recent' | 'all' | 'board';

export const UNTITLED = UNTITLED_TEXT;

import type { EditorDraft } from '../offline/saveContract';

export type { EditorDraft };

/** The editor's version conflict (an online update refused with 409). */
export interface EditorConflict {
  noteId: string;
  latest: NoteRecord | null;
  loading: boolean;
  loadError: string | null;
}

export interface ScrollOffsets {
  list: number;
  page: number;
}

/** Where the lists stand: the view, the day and month, the search and filters. */
export interface ListPosition extends SearchFields {
  view: ViewMode;
  selectedDate: IsoDate;
  dateSelected: boolean;
  viewingMonth: YearMonth;
}

/** What the narrow layout's back action returns to. */
export interface ListSnapshot extends ListPosition {
  scroll: ScrollOffsets;
}

export interface DateRange {
  start: IsoDate;
  end: IsoDate;
}

/**
 * What the editor holds: nothing, a new note not saved yet, or an open note;
 * never a new and an open note at once.
 */
export type EditorTarget =
  | { kind: 'none' }
  /** `draftId`: idempotency key of the unsaved new note; kept across its save attempts. */
  | { kind: 'new'; draftId: string | null }
  | { kind: 'open'; note: NoteRecord };

export const NO_NOTE: EditorTarget = { kind: 'none' };

export interface NavState extends ListPosition {
  boardRangeDraft: DateRange;
  boardRange: DateRange;
  editor: EditorTarget;
  draft: EditorDraft;
  taskFocus: number | null;
  message: string | null;
  conflict: EditorConflict | null;
  rightColumnShown: boolean;
  narrow: boolean;
  drawerOpen: boolean;
  drawerShowsTodoResults: boolean;
  metadataExpanded: boolean;
  snapshot: ListSnapshot | null;
}

export const NARROW_MAX_WIDTH = 1023;

export function isNarrowWidth(width: number): boolean {
  return width <= NARROW_MAX_WIDTH;
}

/** The open note, or null (nothing open, or a new note). */
export function openNoteOf(s: Pick<NavState, 'editor'>): NoteRecord | null {
  return s.editor.kind === 'open' ? s.editor.note : null;
}

/** Whether the editor holds a new note not saved yet. */
export function isNewNote(s: Pick<NavState, 'editor'>): boolean {
  return s.editor.kind === 'new';
}

/** The idempotency key of the unsaved new note, once its first save chose one. */
export function newNoteDraftIdOf(s: Pick<NavState, 'editor'>): string | null {
  return s.editor.kind === 'new' ? s.editor.draftId : null;
}

export function blankDraft(date: IsoDate): EditorDraft {
  return { title: UNTITLED, body_md: '', note_date: date };
}

function draftOf(note: NoteRecord): EditorDraft {
  return { title: note.title, body_md: note.body_md ?? '', note_date: note.note_date };
}

export function initialNavState(today: IsoDate, narrow: boolean): NavState {
  const month = monthOf(today);
  return {
    view: 'todos',
    selectedDate: today,
    dateSelected: true,
    viewingMonth: month,
    topicId: null,
    tagId: null,
    searchDraft: '',
    submittedSearch: '',
    startDraft: '',
    endDraft: '',
    submittedStart: '',
    submittedEnd: '',
    boardRangeDraft: { start: firstDayOfMonth(month), end: lastDayOfMonth(month) },
    boardRange: { start: firstDayOfMonth(month), end: lastDayOfMonth(month) },
    editor: NO_NOTE,
    draft: blankDraft(today),
    taskFocus: null,
    message: null,
    conflict: null,
    rightColumnShown: true,
    narrow,
    drawerOpen: false,
    drawerShowsTodoResults: false,
    metadataExpanded: false,
    snapshot: null,
  };
}

/** Whether the editor draft holds changes that a navigation would discard. */
export function isDraftDirty(s: Pick<NavState, 'editor' | 'draft' | 'selectedDate'>): boolean {
  switch (s.editor.kind) {
    case 'new':
      return s.draft.title !== UNTITLED || s.draft.body_md !== '' || s.draft.note_date !== s.selectedDate;
    case 'open': {
      const note = s.editor.note;
      return (
        s.draft.title !== note.title || s.draft.body_md !== (note.body_md ?? '') || s.draft.note_date !== note.note_date
      );
    }
    case 'none':
      return false;
  }
}

/** In the narrow layout the editor page is shown exactly while a note is open or being written. */
export function editorPageOpen(s: Pick<NavState, 'narrow' | 'editor'>): boolean {
  return s.narrow && s.editor.kind !== 'none';
}

/** Guard messages of the navigation operations. */
export const GUARD = {
  switchNote: '当前更改尚未保存，确定切换笔记吗？',
  pickDate: '当前更改尚未保存，确定切换日期吗？',
  newNote: '当前更改尚未保存，确定放弃并新建笔记吗？',
  leave: '当前更改尚未保存，确定离开并放弃吗？',
  backToList: '当前更改尚未保存，确定返回笔记列表吗？',
  moveToTrash: '更改尚未保存，仍要将笔记移入回收站吗？',
} as const;

export type NavAction =
  | { type: 'openFromList'; note: NoteRecord; scroll: ScrollOffsets }
  | { type: 'openByIdStart'; scroll: ScrollOffsets }
  | { type: 'openByIdSuccess'; note: NoteRecord; message?: string | null }
  | { type: 'openTodoNoteStart'; scroll: ScrollOffsets }
  | { type: 'openTodoNoteSuccess'; note: NoteRecord; taskOrder: number }
  | { type: 'pickDate'; date: IsoDate }
  | { type: 'goToday'; today: IsoDate }
  | { type: 'moveMonth'; delta: number }
  | { type: 'newNote'; today: IsoDate; scroll: ScrollOffsets }
  | { type: 'switchView'; view: ViewMode; keepDrawer?: boolean; fromTab?: boolean; today: IsoDate }
  | { type: 'toggleTrash' }
  | { type: 'selectTopic'; id: string | null }
  | { type: 'selectTag'; id: string | null }
  | { type: 'back' }
  | { type: 'deleted' }
  | { type: 'restored'; note: NoteRecord }
  | { type: 'saved'; note: NoteRecord; sent: EditorDraft; wasNew: boolean; draftId?: string | null }
  | { type: 'showVersion'; note: NoteRecord }
  | { type: 'rebase'; note: NoteRecord }
  | { type: 'refreshOpenNote'; note: NoteRecord }
  | { type: 'draftDropped'; note: NoteRecord | null; message: string }
  | { type: 'patchOpenNote'; fields: Partial<NoteRecord> }
  | { type: 'editDraft'; fields: Partial<EditorDraft> }
  | { type: 'setNewNoteDraftId'; id: string | null }
  | { type: 'setMessage'; message: string | null }
  | { type: 'setTaskFocus'; taskOrder: number | null }
  | { type: 'setConflict'; conflict: EditorConflict | null }
  | { type: 'searchDraft'; text: string }
  | { type: 'dateDrafts'; start?: IsoDate | ''; end?: IsoDate | '' }
  | { type: 'submitSearch' }
  | { type: 'clearSearch' }
  | { type: 'setNarrow'; narrow: boolean }
  | { type: 'setDrawer'; open: boolean }
  | { type: 'setDrawerTodoResults'; show: boolean }
  | { type: 'setRightColumn'; shown: boolean }
  | { type: 'setMetadataExpanded'; expanded: boolean }
  | { type: 'setBoardRange'; draft?: DateRange; applied?: DateRange };

function listPositionOf(s: ListPosition): ListPosition {
  return {
    view: s.view,
    selectedDate: s.selectedDate,
    dateSelected: s.dateSelected,
    viewingMonth: s.viewingMonth,
    topicId: s.topicId,
    tagId: s.tagId,
    searchDraft: s.searchDraft,
    submittedSearch: s.submittedSearch,
    startDraft: s.startDraft,
    endDraft: s.endDraft,
    submittedStart: s.submittedStart,
    submittedEnd: s.submittedEnd,
  };
}

function snapshotOf(s: NavState, scroll: ScrollOffsets): ListSnapshot {
  return { ...listPositionOf(s), scroll };
}

/** Opens a note already read; shared by the open-by-id, todo and restore paths. */
function showNote(s: NavState, note: NoteRecord): NavState {
  return {
    ...s,
    editor: { kind: 'open', note },
    draft: draftOf(note),
    selectedDate: note.note_date,
    dateSelected: true,
    viewingMonth: monthOf(note.note_date),
    message: null,
    drawerOpen: false,
  };
}

/** Leaves the open note and any new note, with a blank draft for the selected date. */
function closeNote(s: NavState): NavState {
  return { ...s, editor: NO_NOTE, draft: blankDraft(s.selectedDate) };
}

function transition(s: NavState, a: NavAction): NavState {
  switch (a.type) {
    case 'openFromList':
      return {
        ...s,
        conflict: null,
        taskFocus: null,
        snapshot: s.narrow ? snapshotOf(s, a.scroll) : s.snapshot,
        editor: { kind: 'open', note: a.note },
        draft: draftOf(a.note),
        message: null,
        drawerOpen: false,
      };
    case 'openByIdStart':
    case 'openTodoNoteStart':
      return {
        ...s,
        snapshot: s.narrow ? snapshotOf(s, a.scroll) : s.snapshot,
        conflict: null,
        message: a.type === 'openTodoNoteStart' ? null : s.message,
      };
    case 'openByIdSuccess': {
      const view = s.view === 'todos' || s.view === 'board' ? 'day' : s.view;
      const next = showNote({ ...s, view }, a.note);
      return { ...next, message: a.message ?? null };
    }
    case 'openTodoNoteSuccess':
      return { ...showNote({ ...s, view: 'day' }, a.note), taskFocus: a.taskOrder };
    case 'pickDate': {
      const deselect = s.dateSelected && a.date === s.selectedDate;
      let view = s.view;
      if (s.view !== 'todos') view = deselect ? 'recent' : 'day';
      return {
        ...s,
        conflict: null,
        taskFocus: null,
        view,
        dateSelected: !deselect,
        selectedDate: a.date,
        editor: NO_NOTE,
        draft: blankDraft(a.date),
        message: null,
        // In the todo centre the date is a due-date filter; the narrow drawer
        // then shows the filtered results while a filter remains.
        drawerShowsTodoResults:
          s.view === 'todos' && s.narrow
            ? !deselect || s.topicId !== null || s.tagId !== null
            : s.drawerShowsTodoResults,
      };
    }
    case 'goToday':
      return transition({ ...s, viewingMonth: monthOf(a.today) }, { type: 'pickDate', date: a.today });
    case 'moveMonth':
      return { ...s, viewingMonth: addMonthsTo(s.viewingMonth, a.delta) };
    case 'newNote':
      return {
        ...s,
        snapshot: s.narrow ? snapshotOf(s, a.scroll) : s.snapshot,
        conflict: null,
        taskFocus: null,
        view: 'day',
        selectedDate: a.today,
        dateSelected: true,
        viewingMonth: monthOf(a.today),
        editor: { kind: 'new', draftId: null },
        draft: blankDraft(a.today),
        message: null,
        drawerOpen: false,
      };
    case 'switchView': {
      let next: NavState = {
        ...s,
        conflict: null,
        taskFocus: null,
        view: a.view,
        snapshot: null,
        message: null,
        drawerOpen: a.keepDrawer ? s.drawerOpen : false,
      };
      if (a.fromTab) {
        next.rightColumnShown = true;
        if (a.view === 'todos' || a.view === 'search' || a.view === 'recent' || a.view === 'all') {
          next = {
            ...next,
            selectedDate: a.today,
            dateSelected: false,
            viewingMonth: monthOf(a.today),
            topicId: null,
            tagId: null,
          };
        }
        if (a.view === 'todos') next.drawerShowsTodoResults = false;
      }
      return closeNote(next);
    }
    case 'toggleTrash':
      return closeNote({
        ...s,
        conflict: null,
        view: s.view === 'trash' ? 'day' : 'trash',
        message: null,
      });
    case 'selectTopic':
    case 'selectTag': {
      const field = a.type === 'selectTopic' ? 'topicId' : 'tagId';
      if (a.id === null) {
        return {
          ...s,
          [field]: null,
          drawerShowsTodoResults: s.view === 'todos' ? true : s.drawerShowsTodoResults,
        };
      }
      const target: ViewMode = s.view === 'todos' ? 'todos' : 'search';
      const next = transition(s, { type: 'switchView', view: target, keepDrawer: true, today: s.selectedDate });
      const value = a.type === 'selectTopic' && s.topicId === a.id ? null : a.id;
      return {
        ...next,
        [field]: value,
        drawerShowsTodoResults: target === 'todos' ? true : next.drawerShowsTodoResults,
      };
    }
    case 'back': {
      const snap = s.snapshot;
      const restored: NavState = snap ? { ...s, ...listPositionOf(snap) } : s;
      return closeNote({ ...restored, conflict: null, taskFocus: null, message: null });
    }
    case 'deleted':
      return { ...closeNote(s), message: null };
    case 'restored':
      return { ...showNote({ ...s, view: 'day' }, a.note), conflict: null };
    case 'saved': {
      // The answer of a save. It only reaches the editor while the note is
      // still the one being edited; text typed meanwhile is kept.
      const sameNote = a.wasNew
        ? s.editor.kind === 'new' && (a.draftId == null || s.editor.draftId === a.draftId)
        : s.editor.kind === 'open' && s.editor.note.id === a.note.id;
      if (!sameNote) return s;
      const untouched =
        s.draft.title === a.sent.title && s.draft.body_md === a.sent.body_md && s.draft.note_date === a.sent.note_date;
      return {
        ...s,
        editor: { kind: 'open', note: a.note },
        draft: untouched ? draftOf(a.note) : s.draft,
        selectedDate: a.note.note_date,
        dateSelected: true,
        viewingMonth: monthOf(a.note.note_date),
      };
    }
    case 'showVersion':
      // Another version of the open note replaces the editor's text (the
      // service's version taken over a conflict or a draft).
      return {
        ...s,
        conflict: null,
        editor: { kind: 'open', note: a.note },
        draft: draftOf(a.note),
        selectedDate: a.note.note_date,
        dateSelected: true,
        viewingMonth: monthOf(a.note.note_date),
        message: null,
      };
    case 'rebase':
      // The open note's draft reached the service while the editor holds
      // newer text: the editor moves to the saved record (id, revision) and
      // the text stays, unsaved, to be saved onto it.
      if (s.editor.kind !== 'open') return s;
      return { ...s, editor: { kind: 'open', note: a.note }, message: null };
    case 'refreshOpenNote':
      // A newer reading of the open note, the editor unchanged: its text
      // follows; the day, month and view stay where the user left them.
      if (openNoteOf(s)?.id !== a.note.id) return s;
      return { ...s, editor: { kind: 'open', note: a.note }, draft: draftOf(a.note), message: null };
    case 'draftDropped':
      if (s.editor.kind !== 'open') return s;
      if (a.note === null) return { ...closeNote(s), conflict: null, message: a.message };
      return { ...transition(s, { type: 'showVersion', note: a.note }), message: a.message };
    case 'patchOpenNote':
      return s.editor.kind === 'open' ? { ...s, editor: { kind: 'open', note: { ...s.editor.note, ...a.fields } } } : s;
    case 'editDraft':
      return { ...s, draft: { ...s.draft, ...a.fields } };
    case 'setNewNoteDraftId':
      // The key belongs to the new note: once it is saved or left there is none.
      return s.editor.kind === 'new' ? { ...s, editor: { kind: 'new', draftId: a.id } } : s;
    case 'setMessage':
      return { ...s, message: a.message };
    case 'setTaskFocus':
      return { ...s, taskFocus: a.taskOrder };
    case 'setConflict':
      return { ...s, conflict: a.conflict };
    case 'searchDraft':
      return { ...s, searchDraft: a.text };
    case 'dateDrafts':
      return {
        ...s,
        startDraft: a.start !== undefined ? a.start : s.startDraft,
        endDraft: a.end !== undefined ? a.end : s.endDraft,
      };
    case 'submitSearch':
      return {
        ...s,
        submittedSearch: s.searchDraft.trim(),
        submittedStart: s.startDraft,
        submittedEnd: s.endDraft,
        view: 'search',
      };
    case 'clearSearch':
      return {
        ...s,
        searchDraft: '',
        submittedSearch: '',
        startDraft: '',
        endDraft: '',
        submittedStart: '',
        submittedEnd: '',
        topicId: null,
        tagId: null,
      };
    case 'setNarrow':
      return a.narrow === s.narrow ? s : { ...s, narrow: a.narrow, drawerOpen: a.narrow ? s.drawerOpen : false };
    case 'setDrawer':
      return { ...s, drawerOpen: a.open };
    case 'setDrawerTodoResults':
      return { ...s, drawerShowsTodoResults: a.show };
    case 'setRightColumn':
      return { ...s, rightColumnShown: a.shown };
    case 'setMetadataExpanded':
      return { ...s, metadataExpanded: a.expanded };
    case 'setBoardRange':
      return {
        ...s,
        boardRangeDraft: a.draft ?? s.boardRangeDraft,
        boardRange: a.applied ?? s.boardRange,
      };
  }
}

function addMonthsTo(ym: YearMonth, delta: number): YearMonth {
  const index = ym.year * 12 + (ym.month - 1) + delta;
  return { year: Math.floor(index / 12), month: (index % 12 + 12) % 12 + 1 };
}

function noteKey(s: NavState): string {
  switch (s.editor.kind) {
    case 'new':
      return 'new';
    case 'open':
      return `note:${s.editor.note.id}`;
    case 'none':
      return 'none';
  }
}

/**
 * The reducer. Besides the transition itself it keeps one invariant: the
 * metadata row of the narrow layout collapses whenever the note shown changes.
 */
export function navReducer(s: NavState, a: NavAction): NavState {
  const next = transition(s, a);
  if (next !== s && next.metadataExpanded && noteKey(next) !== noteKey(s) && a.type !== 'saved') {
    return { ...next, metadataExpanded: false };
  }
  return next;
}
