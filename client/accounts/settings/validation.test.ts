import { describe, expect, it } from 'vitest';
import { defaultEditorPreferences, type EditorPreferences } from '../../core/preferences';
import {
  acceptedInterval,
  editorDraftValid,
  numberingFormatValid,
  PASSWORD_MISMATCH,
  PASSWORD_UNCHANGED,
  passwordFormProblem,
  passwordFormReady,
  sameEditorPreferences,
} from './validation';

const long = 'a'.repeat(12);

describe('password form', () => {
  it.each([
    ['all filled', { current: 'old', next: long, confirm: long }, true],
    ['current empty', { current: '', next: long, confirm: long }, false],
    ['new has 11 characters', { current: 'old', next: 'a'.repeat(11), confirm: 'x' }, false],
    ['new counts characters, not bytes', { current: 'old', next: '密'.repeat(12), confirm: 'x' }, true],
    ['confirmation empty', { current: 'old', next: long, confirm: '' }, false],
  ])('ready to submit: %s', (_name, form, ready) => {
    expect(passwordFormReady(form)).toBe(ready);
  });

  it.each([
    ['mismatch', { current: 'old', next: long, confirm: `${long}b` }, PASSWORD_MISMATCH],
    ['new equals current', { current: long, next: long, confirm: long }, PASSWORD_UNCHANGED],
    ['mismatch is told before sameness', { current: long, next: long, confirm: 'other' }, PASSWORD_MISMATCH],
    ['good', { current: 'old', next: long, confirm: long }, null],
  ])('refusal on submit: %s', (_name, form, problem) => {
    expect(passwordFormProblem(form)).toBe(problem);
  });
});

describe('autosave interval', () => {
  it.each([
    ['3', null],
    ['4', null],
    ['5', 5],
    ['3600', 3600],
    ['3601', null],
    ['', null],
    ['12.5', null],
    ['-10', null],
    [' 60 ', 60],
  ])('typed %j → %j', (typed, accepted) => {
    expect(acceptedInterval(typed)).toBe(accepted);
  });
});

describe('numbering format', () => {
  it.each([
    ['{n}、', true],
    ['（{n}）', true],
    ['{n}', true],
    ['n}', false],
    ['第{n}章{n}', false],
    ['第{n}章}', false],
    ['第{x}章', false],
    [`{n}${'节'.repeat(37)}`, true],
    [`{n}${'节'.repeat(38)}`, false],
  ])('%j valid: %s', (format, valid) => {
    expect(numberingFormatValid(format)).toBe(valid);
  });
});

describe('editor preferences draft', () => {
  const base = defaultEditorPreferences();
  const withChange = (change: (d: EditorPreferences) => void): EditorPreferences => {
    const draft = structuredClone(base);
    change(draft);
    return draft;
  };

  it.each<[string, (d: EditorPreferences) => void, boolean]>([
    ['defaults', () => {}, true],
    ['line height 3', (d) => (d.body.line_height = 3), true],
    ['line height 3.05', (d) => (d.h1.line_height = 3.05), false],
    ['line height 0.95', (d) => (d.list.line_height = 0.95), false],
    ['line height not a number', (d) => (d.h2.line_height = Number.NaN), false],
    ['heading spacing before null', (d) => (d.h3.paragraph_spacing_before = null), true],
    ['spacing before 240', (d) => (d.body.paragraph_spacing_before = 240), true],
    ['spacing before 240.5', (d) => (d.body.paragraph_spacing_before = 240.5), false],
    ['spacing after negative', (d) => (d.list.paragraph_spacing_after = -1), false],
    ['spacing after infinite', (d) => (d.h1.paragraph_spacing_after = Number.POSITIVE_INFINITY), false],
    ['numbering "第{n}章{n}"', (d) => (d.heading_numbering.h2.format = '第{n}章{n}'), false],
  ])('valid: %s', (_name, change, valid) => {
    expect(editorDraftValid(withChange(change))).toBe(valid);
  });

  it('compares drafts without the style history and without regard to key order', () => {
    const reordered = {
      ...Object.fromEntries(Object.entries(structuredClone(base)).reverse()),
      style_history: [{ effective_at: null, snapshot: {} }],
    } as EditorPreferences;
    expect(sameEditorPreferences(base, reordered)).toBe(true);
    expect(sameEditorPreferences(base, withChange((d) => (d.body.color = '#000000')))).toBe(false);
  });
});
