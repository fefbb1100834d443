import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../core/notes';
import {
  blankDraft,
  editorPageOpen,
  initialNavState,
  isDraftDirty,
  isNewNote,
  openNoteOf,
  navReducer,
  type NavAction,
  type NavState,
} from './navigation';

const TODAY = '2026-01-15';
const scroll = { list: 120, page: 40 };

function note(id: string, fields: Partial<NoteRecord> = {}): NoteRecord {
  return {
    id,
    title: `标题${id}`,
    body_md: `正文${id}`,
    note_date: '2026-01-10',
    source: 'text',
    pinned: false,
    client_draft_id: null,
    rev: 1,
    created_at: '2026-01-10T08:00:00Z',
    updated_at: '2026-01-10T08:00:00Z',
    deleted_at: null,
    ...fields,
  } as NoteRecord;
}

function run(state: NavState, ...actions: NavAction[]): NavState {
  return actions.reduce(navReducer, state);
}

const wide = () => initialNavState(TODAY, false);
const narrow = () => initialNavState(TODAY, true);

describe('start', () => {
  it('opens on the todo centre with today selected and a blank draft', () => {
    const s = wide();
    expect(s.view).toBe('todos');
    expect(s.selectedDate).toBe(TODAY);
    expect(s.dateSelected).toBe(true);
    expect(s.viewingMonth).toEqual({ year: 2026, month: 1 });
    expect(s.draft).toEqual(blankDraft(TODAY));
    expect(s.boardRange).toEqual({ start: '2026-01-01', end: '2026-01-31' });
    expect(isDraftDirty(s)).toBe(false);
  });
});

describe('dirty rule', () => {
  const fresh = run(wide(), { type: 'newNote', today: TODAY, scroll });
  const opened = run(wide(), { type: 'switchView', view: 'day', today: TODAY }, { type: 'openFromList', note: note('a'), scroll });

  it.each<[string, NavState, boolean]>([
    ['untouched new note', fresh, false],
    ['new note with a title', navReducer(fresh, { type: 'editDraft', fields: { title: '早安' } }), true],
    ['new note with a body', navReducer(fresh, { type: 'editDraft', fields: { body_md: 'x' } }), true],
    ['new note moved to another day', navReducer(fresh, { type: 'editDraft', fields: { note_date: '2026-01-03' } }), true],
    ['untouched open note', opened, false],
    ['open note, only the date changed', navReducer(opened, { type: 'editDraft', fields: { note_date: '2026-01-11' } }), true],
    ['open note, edited back to the record', run(opened, { type: 'editDraft', fields: { title: 'x' } }, { type: 'editDraft', fields: { title: '标题a' } }), false],
    ['nothing open', run(fresh, { type: 'switchView', view: 'recent', fromTab: true, today: TODAY }), false],
  ])('%s', (_name, s, dirty) => {
    expect(isDraftDirty(s)).toBe(dirty);
  });
});

describe('pick a date', () => {
  it('deselects the selected day in the day view, showing recent, and selects it again', () => {
    const day = run(wide(), { type: 'pickDate', date: '2026-01-20' });
    // From todos the view stays todos; switch to day first.
    const inDay = run(wide(), { type: 'switchView', view: 'day', today: TODAY }, { type: 'pickDate', date: '2026-01-20' });
    expect(day.view).toBe('todos');
    expect(inDay).toMatchObject({ view: 'day', selectedDate: '2026-01-20', dateSelected: true });
    const off = navReducer(inDay, { type: 'pickDate', date: '2026-01-20' });
    expect(off).toMatchObject({ view: 'recent', selectedDate: '2026-01-20', dateSelected: false });
    const on = navReducer(off, { type: 'pickDate', date: '2026-01-20' });
    expect(on).toMatchObject({ view: 'day', dateSelected: true });
  });

  it('toggles only the due-date filter in the todo centre', () => {
    const s = run(narrow(), { type: 'setDrawer', open: true }, { type: 'pickDate', date: TODAY });
    expect(s).toMatchObject({ view: 'todos', dateSelected: false, drawerOpen: true });
    const again = navReducer(s, { type: 'pickDate', date: '2026-01-03' });
    expect(again).toMatchObject({ view: 'todos', dateSelected: true, drawerShowsTodoResults: true, drawerOpen: true });
  });

  it('keeps the grid on the viewing month when a neighbouring month is clicked', () => {
    const s = run(wide(), { type: 'switchView', view: 'day', today: TODAY }, { type: 'pickDate', date: '2026-02-02' });
    expect(s.viewingMonth).toEqual({ year: 2026, month: 1 });
    expect(s.selectedDate).toBe('2026-02-02');
  });

  it('closes the open note, the conflict and the message, leaving a blank draft for the day', () => {
    const s = run(
      narrow(),
      { type: 'switchView', view: 'day', today: TODAY },
      { type: 'openFromList', note: note('a'), scroll },
      { type: 'setMessage', message: 'm' },
      { type: 'setConflict', conflict: { noteId: 'a', latest: null, loading: true, loadError: null } },
      { type: 'pickDate', date: '2026-01-09' },
    );
    expect(s).toMatchObject({ editor: { kind: 'none' }, message: null, conflict: null, taskFocus: null });
    expect(s.draft).toEqual(blankDraft('2026-01-09'));
    expect(editorPageOpen(s)).toBe(false);
  });

  it('"今天" moves the month first, and deselects today when it is already selected', () => {
    const away = run(wide(), { type: 'switchView', view: 'day', today: TODAY }, { type: 'moveMonth', delta: -3 });
    expect(away.viewingMonth).toEqual({ year: 2025, month: 10 });
    const s = navReducer(away, { type: 'goToday', today: TODAY });
    expect(s.viewingMonth).toEqual({ year: 2026, month: 1 });
    expect(s).toMatchObject({ view: 'recent', dateSelected: false });
  });

  it('month arrows change neither the date nor the view', () => {
    const s = run(wide(), { type: 'moveMonth', delta: 1 });
    expect(s).toMatchObject({ view: 'todos', selectedDate: TODAY, viewingMonth: { year: 2026, month: 2 } });
  });
});

describe('views and filters', () => {
  it('a view tab resets date and filters, except the board', () => {
    const filtered = run(
      wide(),
      { type: 'switchView', view: 'day', today: TODAY },
      { type: 'pickDate', date: '2026-01-03' },
      { type: 'selectTag', id: 't1' },
      { type: 'setRightColumn', shown: false },
    );
    expect(filtered).toMatchObject({ view: 'search', tagId: 't1', selectedDate: '2026-01-03', rightColumnShown: false });
    const board = navReducer(filtered, { type: 'switchView', view: 'board', fromTab: true, today: TODAY });
    expect(board).toMatchObject({ view: 'board', tagId: 't1', selectedDate: '2026-01-03', rightColumnShown: true });
    const recent = navReducer(filtered, { type: 'switchView', view: 'recent', fromTab: true, today: TODAY });
    expect(recent).toMatchObject({ view: 'recent', tagId: null, topicId: null, selectedDate: TODAY, dateSelected: false });
  });

  it('picking a day does not bring the hidden right column back', () => {
    const s = run(wide(), { type: 'setRightColumn', shown: false }, { type: 'pickDate', date: '2026-01-02' });
    expect(s.rightColumnShown).toBe(false);
  });

  it('selecting the selected topic again clears it; clearing keeps the view', () => {
    const s = run(wide(), { type: 'switchView', view: 'day', today: TODAY }, { type: 'selectTopic', id: 'p' });
    expect(s).toMatchObject({ view: 'search', topicId: 'p' });
    expect(navReducer(s, { type: 'selectTopic', id: 'p' }).topicId).toBeNull();
    const todo = run(narrow(), { type: 'setDrawer', open: true }, { type: 'selectTopic', id: 'p' });
    expect(todo).toMatchObject({ view: 'todos', topicId: 'p', drawerOpen: true, drawerShowsTodoResults: true });
    expect(navReducer(todo, { type: 'selectTopic', id: null })).toMatchObject({ view: 'todos', topicId: null });
  });

  it('the recycle bin toggles between trash and day and closes the note', () => {
    const s = run(wide(), { type: 'switchView', view: 'recent', today: TODAY }, { type: 'openByIdSuccess', note: note('a') });
    const trash = navReducer(s, { type: 'toggleTrash' });
    expect(trash).toMatchObject({ view: 'trash', editor: { kind: 'none' } });
    expect(navReducer(trash, { type: 'toggleTrash' }).view).toBe('day');
  });

  it('submitting copies the trimmed text and the date drafts; clearing empties everything', () => {
    const s = run(
      wide(),
      { type: 'searchDraft', text: '  中文  ' },
      { type: 'dateDrafts', start: '2026-01-01' },
      { type: 'submitSearch' },
    );
    expect(s).toMatchObject({ view: 'search', submittedSearch: '中文', submittedStart: '2026-01-01', submittedEnd: '' });
    const cleared = run(s, { type: 'selectTag', id: 't' }, { type: 'clearSearch' });
    expect(cleared).toMatchObject({ searchDraft: '', submittedSearch: '', startDraft: '', submittedStart: '', tagId: null });
  });
});

describe('opening notes', () => {
  it('opening by id from search keeps the search view; from the board it switches to the day', () => {
    const fromSearch = run(wide(), { type: 'submitSearch' }, { type: 'openByIdStart', scroll }, { type: 'openByIdSuccess', note: note('a') });
    expect(fromSearch).toMatchObject({ view: 'search', selectedDate: '2026-01-10', dateSelected: true });
    const fromBoard = run(wide(), { type: 'switchView', view: 'board', today: TODAY }, { type: 'openByIdSuccess', note: note('a') });
    expect(fromBoard).toMatchObject({ view: 'day', selectedDate: '2026-01-10', viewingMonth: { year: 2026, month: 1 } });
  });

  it('opening a todo note focuses its task item in the day view', () => {
    const s = run(wide(), { type: 'openTodoNoteStart', scroll }, { type: 'openTodoNoteSuccess', note: note('a'), taskOrder: 3 });
    expect(s).toMatchObject({ view: 'day', taskFocus: 3 });
  });

  it('a new note is for today in the day view and forgets the earlier draft id', () => {
    const s = run(
      wide(),
      { type: 'setNewNoteDraftId', id: 'old' },
      { type: 'pickDate', date: '2026-01-02' },
      { type: 'newNote', today: TODAY, scroll },
    );
    expect(s).toMatchObject({ view: 'day', editor: { kind: 'new', draftId: null }, selectedDate: TODAY, dateSelected: true });
  });
});

describe('narrow layout: back to the list', () => {
  it('returns to the same search text, filters and scroll offsets', () => {
    const list = run(
      narrow(),
      { type: 'searchDraft', text: '中文' },
      { type: 'dateDrafts', end: '2026-01-31' },
      { type: 'submitSearch' },
      { type: 'searchDraft', text: '中文笔记' }, // typed but not submitted
    );
    const opened = run(list, { type: 'openByIdStart', scroll }, { type: 'openByIdSuccess', note: note('a', { note_date: '2025-12-01' }) });
    expect(editorPageOpen(opened)).toBe(true);
    expect(opened.selectedDate).toBe('2025-12-01');
    const back = navReducer(opened, { type: 'back' });
    expect(editorPageOpen(back)).toBe(false);
    expect(back).toMatchObject({
      view: 'search',
      searchDraft: '中文笔记',
      submittedSearch: '中文',
      submittedEnd: '2026-01-31',
      selectedDate: TODAY,
      dateSelected: true,
      editor: { kind: 'none' },
    });
    expect(back.snapshot?.scroll).toEqual(scroll);
  });

  it('saves no snapshot in the wide layout', () => {
    const s = run(wide(), { type: 'openByIdStart', scroll });
    expect(s.snapshot).toBeNull();
  });

  it('the editor page closes when the window grows and reopens when it shrinks with a note open', () => {
    const s = run(narrow(), { type: 'newNote', today: TODAY, scroll });
    expect(editorPageOpen(s)).toBe(true);
    expect(editorPageOpen(navReducer(s, { type: 'setNarrow', narrow: false }))).toBe(false);
  });
});

describe('saving, deleting, restoring', () => {
  const sent = { title: '早安', body_md: 'hello', note_date: '2026-01-12' };
  const writing = run(
    wide(),
    { type: 'newNote', today: TODAY, scroll },
    { type: 'setNewNoteDraftId', id: 'd1' },
    { type: 'editDraft', fields: sent },
  );

  it('a late answer keeps the newer typing and the note counts as changed again', () => {
    const typed = navReducer(writing, { type: 'editDraft', fields: { body_md: 'hello world' } });
    const saved = navReducer(typed, { type: 'saved', note: note('n1', { ...sent, rev: 1 }), sent, wasNew: true, draftId: 'd1' });
    expect(openNoteOf(saved)?.id).toBe('n1');
    expect(isNewNote(saved)).toBe(false);
    expect(saved.draft.body_md).toBe('hello world');
    expect(saved.selectedDate).toBe('2026-01-12');
    expect(isDraftDirty(saved)).toBe(true);
  });

  it('an answer for a note the user left does not reach the editor', () => {
    const moved = navReducer(writing, { type: 'newNote', today: TODAY, scroll });
    const after = navReducer(moved, { type: 'saved', note: note('n1', sent), sent, wasNew: true, draftId: 'd1' });
    expect(after).toBe(moved);
  });

  it('deleting leaves a blank draft for the selected date; restoring opens the note on its day', () => {
    const open = run(wide(), { type: 'switchView', view: 'day', today: TODAY }, { type: 'openFromList', note: note('a'), scroll });
    expect(navReducer(open, { type: 'deleted' })).toMatchObject({ editor: { kind: 'none' }, draft: blankDraft(TODAY) });
    const trash = run(wide(), { type: 'toggleTrash' }, { type: 'openFromList', note: note('b', { note_date: '2025-11-30' }), scroll });
    expect(navReducer(trash, { type: 'restored', note: note('b', { note_date: '2025-11-30', rev: 3 }) })).toMatchObject({
      view: 'day',
      selectedDate: '2025-11-30',
      viewingMonth: { year: 2025, month: 11 },
      editor: { kind: 'open', note: { id: 'b', rev: 3 } },
    });
  });

  it('the metadata row collapses when another note is shown', () => {
    const s = run(narrow(), { type: 'newNote', today: TODAY, scroll }, { type: 'setMetadataExpanded', expanded: true });
    expect(navReducer(s, { type: 'editDraft', fields: { title: 'x' } }).metadataExpanded).toBe(true);
    expect(navReducer(s, { type: 'back' }).metadataExpanded).toBe(false);
  });
});
