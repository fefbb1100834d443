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

export interface NavState extends ListPosition {
  boardRangeDraft: DateRange;
  boardRange: DateRange;
  openNote: NoteRecord | null;
  newNote: boolean;
  /** Idempotency key of the unsaved new note; kept across its save attempts. */
  newNoteDraftId: string | null;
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
    openNote: null,
    newNote: false,
    newNoteDraftId: null,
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
export function isDraftDirty(s: Pick<NavState, 'newNote' | 'openNote' | 'draft' | 'selectedDate'>): boolean {
  if (s.newNote) {
    return s.draft.title !== UNTITLED || s.draft.body_md !== '' || s.draft.note_date !== s.selectedDate;
  }
  if (s.openNote) {
    return (
      s.draft.title !== s.openNote.title ||
      s.draft.body_md !== (s.openNote.body_md ?? '') ||
      s.draft.note_date !== s.openNote.note_date
    );
  }
  return false;
}

/** In the narrow layout the editor page is shown exactly while a note is open or being written. */
export function editorPageOpen(s: Pick<NavState, 'narrow' | 'openNote' | 'newNote'>): boolean {
  return s.narrow && (s.openNote !== null || s.newNote);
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
    openNote: note,
    newNote: false,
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
  return { ...s, openNote: null, newNote: false, draft: blankDraft(s.selectedDate) };
}

function transition(s: NavState, a: NavAction): NavState {
  switch (a.type) {
    case 'openFromList':
      return {
        ...s,
        conflict: null,
        taskFocus: null,
        snapshot: s.narrow ? snapshotOf(s, a.scroll) : s.snapshot,
        openNote: a.note,
        newNote: false,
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
        openNote: null,
        newNote: false,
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
        newNoteDraftId: null,
        view: 'day',
        selectedDate: a.today,
        dateSelected: true,
        viewingMonth: monthOf(a.today),
        openNote: null,
        newNote: true,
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
        ? s.newNote && (a.draftId == null || s.newNoteDraftId === a.draftId)
        : s.openNote !== null && s.openNote.id === a.note.id;
      if (!sameNote) return s;
      const untouched =
        s.draft.title === a.sent.title && s.draft.body_md === a.sent.body_md && s.draft.note_date === a.sent.note_date;
      return {
        ...s,
        openNote: a.note,
        newNote: false,
        newNoteDraftId: a.wasNew ? null : s.newNoteDraftId,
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
        openNote: a.note,
        newNote: false,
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
      if (!s.openNote) return s;
      return { ...s, openNote: a.note, newNote: false, message: null };
    case 'refreshOpenNote':
      // A newer reading of the open note, the editor unchanged: its text
      // follows; the day, month and view stay where the user left them.
      if (s.openNote?.id !== a.note.id) return s;
      return { ...s, openNote: a.note, draft: draftOf(a.note), message: null };
    case 'draftDropped':
      if (!s.openNote) return s;
      if (a.note === null) return { ...closeNote(s), conflict: null, message: a.message };
      return { ...transition(s, { type: 'showVersion', note: a.note }), message: a.message };
    case 'patchOpenNote':
      return s.openNote ? { ...s, openNote: { ...s.openNote, ...a.fields } } : s;
    case 'editDraft':
      return { ...s, draft: { ...s.draft, ...a.fields } };
    case 'setNewNoteDraftId':
      return { ...s, newNoteDraftId: a.id };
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
  return s.newNote ? 'new' : s.openNote ? `note:${s.openNote.id}` : 'none';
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
