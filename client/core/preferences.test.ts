import { describe, expect, it } from 'vitest';
import {
  defaultEditorPreferences,
  defaultHeadingNumbering,
  normalizeEditorPreferences,
  normalizeSessionPreferences,
} from './preferences';
import { styleInEffect } from './preferencesStyle';

describe('normalizeEditorPreferences', () => {
  it('gives the defaults for a missing or broken record', () => {
    expect(normalizeEditorPreferences(undefined)).toEqual(defaultEditorPreferences());
    expect(normalizeEditorPreferences('x')).toEqual(defaultEditorPreferences());
    expect(normalizeEditorPreferences({})).toEqual(defaultEditorPreferences());
  });

  // [what, stored body style, expected members]
  it.each([
    ['line height 33 at 20 px is an old pixel value', { font_size: 20, line_height: 33 }, { line_height: 1.65 }],
    ['line height 0.5 takes the default', { line_height: 0.5 }, { line_height: 1.65 }],
    ['line height 5 (between the ranges) takes the default', { line_height: 5 }, { line_height: 1.65 }],
    ['line height 24 at 16 px is 1.5', { font_size: 16, line_height: 24 }, { font_size: 16, line_height: 1.5 }],
    ['pixel line height under the font size is limited to 1', { font_size: 72, line_height: 8 }, { line_height: 1 }],
    ['pixel line height far above is limited to 3', { font_size: 12, line_height: 240 }, { line_height: 3 }],
    ['line height rounds to 0.05', { line_height: 1.63 }, { line_height: 1.65 }],
    ['a size outside the list takes the default', { font_size: 19 }, { font_size: 20 }],
    ['the colour is used as stored', { color: 'tomato' }, { color: 'tomato' }],
    ['null members keep the defaults', { font_size: null, color: null, line_height: null }, { font_size: 20, color: '#526057', line_height: 1.65 }],
    ['spacing before null is 0 for the body', { paragraph_spacing_before: null }, { paragraph_spacing_before: 0 }],
    ['spacing before 241 takes the default', { paragraph_spacing_before: 241 }, { paragraph_spacing_before: 0 }],
    ['spacing after 240 is kept', { paragraph_spacing_after: 240 }, { paragraph_spacing_after: 240 }],
    ['spacing after -1 takes the default', { paragraph_spacing_after: -1 }, { paragraph_spacing_after: 0 }],
    ['the body ignores an old margin_top', { margin_top: 12 }, { paragraph_spacing_before: 0 }],
  ])('body: %s', (_what, stored, expected) => {
    expect(normalizeEditorPreferences({ body: stored }).body).toMatchObject(expected);
  });

  it.each([
    ['margin_top 12 and no spacing keys', { margin_top: 12 }, { paragraph_spacing_before: 12 }],
    ['margin_top 300', { margin_top: 300 }, { paragraph_spacing_before: null }],
    ['no spacing keys and no margin_top', { font_size: 40 }, { paragraph_spacing_before: null }],
    ['margin_top with a spacing-after key present', { margin_top: 12, paragraph_spacing_after: 4 }, { paragraph_spacing_before: 0, paragraph_spacing_after: 4 }],
    ['spacing before null stays null', { paragraph_spacing_before: null }, { paragraph_spacing_before: null }],
    ['spacing before "8" (text) takes the default', { paragraph_spacing_before: '8' }, { paragraph_spacing_before: 0 }],
    ['old paragraph_spacing 18', { paragraph_spacing: 18 }, { paragraph_spacing_after: 18 }],
    ['old paragraph_spacing 500 is limited', { paragraph_spacing: 500 }, { paragraph_spacing_after: 240 }],
    ['old paragraph_spacing Infinity is ignored', { paragraph_spacing: Infinity }, { paragraph_spacing_after: 0 }],
    ['line height 60 at 48 px', { line_height: 60 }, { line_height: 1.25 }],
  ])('h1: %s', (_what, stored, expected) => {
    expect(normalizeEditorPreferences({ h1: stored }).h1).toMatchObject(expected);
  });

  it('reads the list with the body font size and falls back to the body line height', () => {
    const prefs = normalizeEditorPreferences({
      body: { font_size: 16, line_height: 2 },
      list: { line_height: 'x', paragraph_spacing_before: null, paragraph_spacing_after: 6 },
    });
    expect(prefs.list).toEqual({ line_height: 2, paragraph_spacing_before: 0, paragraph_spacing_after: 6 });
    expect(normalizeEditorPreferences({ body: { font_size: 16 }, list: { line_height: 32 } }).list.line_height).toBe(2);
    expect(normalizeEditorPreferences({ body: { line_height: 1.8 } }).list.line_height).toBe(1.8);
  });

  it.each([
    [{ heading_collapse_level: 3 }, { heading_collapse_level: 3 }],
    [{ heading_collapse_level: 4 }, { heading_collapse_level: 1 }],
    [{ heading_collapse_level: '2' }, { heading_collapse_level: 1 }],
    [{ todo_date_mode: 'note_date' }, { todo_date_mode: 'note_date' }],
    [{ todo_date_mode: 'created' }, { todo_date_mode: 'due_date' }],
    [{ record_note_history: false }, { record_note_history: false }],
    [{ record_note_history: 0 }, { record_note_history: true }],
    [{ record_note_history: null }, { record_note_history: true }],
    [{ auto_save_interval_seconds: 7200 }, { auto_save_interval_seconds: 7200 }],
    [{ auto_save_interval_seconds: '60' }, { auto_save_interval_seconds: 30 }],
    [{ auto_save_interval_seconds: 0 }, { auto_save_interval_seconds: 30 }],
    [{ style_history: 'none' }, { style_history: [] }],
    [{ theme: 'paper' }, { theme: 'paper' }],
  ])('settings %j', (stored, expected) => {
    expect(normalizeEditorPreferences(stored)).toMatchObject(expected);
  });

  it('overlays stored heading numbering on the defaults without checking it', () => {
    const prefs = normalizeEditorPreferences({
      heading_numbering: { h1: { enabled: true, format: '第{n}章', style: null }, h2: 'x', h3: { format: 'bad' } },
    });
    const defaults = defaultHeadingNumbering();
    expect(prefs.heading_numbering).toEqual({
      h1: { enabled: true, style: 'chinese', format: '第{n}章' },
      h2: defaults.h2,
      h3: { ...defaults.h3, format: 'bad' },
    });
  });

  it('reduces history snapshots to line heights and spacings, with level fallbacks', () => {
    const prefs = normalizeEditorPreferences({
      body: { font_size: 16, line_height: 1.5 },
      h2: { paragraph_spacing_after: 10 },
      style_history: [
        7,
        {
          effective_at: null,
          id: 'keep-me',
          snapshot: {
            body: { font_size: 99, color: '#000000', line_height: 24, paragraph_spacing_before: null },
            h1: { line_height: 'x', margin_top: 16 },
            h2: {},
            h3: { paragraph_spacing_after: 'x', paragraph_spacing_before: null },
            heading_numbering: { h2: { enabled: true } },
          },
        },
      ],
    });
    expect(prefs.style_history).toHaveLength(1);
    const [entry] = prefs.style_history;
    expect(entry.id).toBe('keep-me');
    expect(entry.snapshot.body).toEqual({ line_height: 1.5, paragraph_spacing_before: 0, paragraph_spacing_after: 0 });
    expect(entry.snapshot.h1).toEqual({ line_height: 1.25, paragraph_spacing_before: 16, paragraph_spacing_after: 0 });
    // A missing spacing after of a heading is its current value.
    expect(entry.snapshot.h2).toEqual({ line_height: 1.25, paragraph_spacing_before: null, paragraph_spacing_after: 10 });
    expect(entry.snapshot.h3).toEqual({ line_height: 1.25, paragraph_spacing_before: null, paragraph_spacing_after: 0 });
    // The list falls back to the snapshot's body line height.
    expect(entry.snapshot.list).toEqual({ line_height: 1.5, paragraph_spacing_before: 0, paragraph_spacing_after: 0 });
    expect(entry.snapshot.heading_numbering.h2.enabled).toBe(true);
    expect(entry.snapshot.heading_numbering.h1).toEqual(defaultHeadingNumbering().h1);
  });
});

describe('normalizeSessionPreferences', () => {
  it.each([
    [{ web: 10 }, { web: 14, mobile_app: 365, desktop_app: 365 }],
    [{ web: 2, mobile_app: 2, desktop_app: 2 }, { web: 14, mobile_app: 365, desktop_app: 365 }],
    [{ web: 1, mobile_app: 30, desktop_app: 90 }, { web: 1, mobile_app: 30, desktop_app: 90 }],
    [{ web: '7' }, { web: 14 }],
    [null, { web: 14, mobile_app: 365, desktop_app: 365 }],
    [{ web: 365, extra: true }, { web: 365, extra: true }],
  ])('%j', (stored, expected) => {
    expect(normalizeSessionPreferences(stored)).toMatchObject(expected);
  });
});

describe('styleInEffect', () => {
  const prefs = normalizeEditorPreferences({
    body: { font_size: 18, color: '#111111', line_height: 2, paragraph_spacing_after: 12 },
    h1: { font_size: 40, color: '#222222', line_height: 1.4 },
    heading_numbering: { h1: { enabled: true } },
    style_history: [
      { effective_at: null, snapshot: { body: { line_height: 1.5 }, h1: { line_height: 1.1, paragraph_spacing_before: 20 } } },
      {
        effective_at: '2026-01-10T00:00:00Z',
        snapshot: { body: { line_height: 1.75, paragraph_spacing_after: 4 }, heading_numbering: { h3: { enabled: true } } },
      },
      { effective_at: '2026-03-01T00:00:00Z', snapshot: { body: { line_height: 2.5 } } },
    ],
  });

  it('uses the current style for a new note', () => {
    const style = styleInEffect(prefs, null);
    expect(style.body).toMatchObject({ line_height: 2, paragraph_spacing_after: 12 });
    expect(style.heading_numbering.h1.enabled).toBe(true);
  });

  it('uses the entry in force at creation, keeping current sizes and colours', () => {
    const style = styleInEffect(prefs, { created_at: '2026-02-01T08:00:00Z' });
    expect(style.body).toMatchObject({ font_size: 18, color: '#111111', line_height: 1.75, paragraph_spacing_after: 4 });
    expect(style.heading_numbering.h1.enabled).toBe(false);
    expect(style.heading_numbering.h3.enabled).toBe(true);
  });

  it('counts an entry effective exactly at creation, and null as from the beginning', () => {
    expect(styleInEffect(prefs, { created_at: '2026-03-01T00:00:00Z' }).body.line_height).toBe(2.5);
    const early = styleInEffect(prefs, { created_at: '2025-06-01T00:00:00+08:00' });
    expect(early.body.line_height).toBe(1.5);
    expect(early.h1).toMatchObject({ font_size: 40, color: '#222222', line_height: 1.1, paragraph_spacing_before: 20 });
  });

  it('falls back to the current style when no entry applies', () => {
    const noNull = normalizeEditorPreferences({
      body: { line_height: 2 },
      style_history: [{ effective_at: '2026-01-10T00:00:00Z', snapshot: { body: { line_height: 1.2 } } }],
    });
    expect(styleInEffect(noNull, { created_at: '2025-12-31T23:59:59Z' }).body.line_height).toBe(2);
  });
});
