import { describe, expect, it } from 'vitest';
import { quickAddLine, type QuickAddValues } from './inlineSyntax';

const DRAFT = '0f8e4b2c-9a1d-4c3e-8b7a-6d5e4f3a2b1c';
const SERIES = '0f8e4b2c9a1d4c3e8b7a6d5e4f3a2b1c';
const MEMO_TAG = '@memo64(5rWL)'; // "测"

const line = (values: Partial<QuickAddValues>) => quickAddLine({ text: '买菜', clientDraftId: DRAFT, ...values });

describe('quick add line: tag order', () => {
  it.each<[string, Partial<QuickAddValues>, string]>([
    ['text alone', {}, '- [ ] 买菜'],
    ['due date', { dueDate: '2026-01-05' }, '- [ ] 买菜 @due(2026-01-05)'],
    ['due date and time', { dueDate: '2026-01-05', dueTime: '09:30' }, '- [ ] 买菜 @due(2026-01-05T09:30)'],
    ['memo', { memo: '测' }, `- [ ] 买菜 ${MEMO_TAG}`],
    ['pinned', { pinned: true }, '- [ ] 买菜 !p1'],
    ['memo and pin', { memo: '测', pinned: true }, `- [ ] 买菜 ${MEMO_TAG} !p1`],
    ['due and pin', { dueDate: '2026-01-05', pinned: true }, '- [ ] 买菜 @due(2026-01-05) !p1'],
    [
      'due, repeat, memo, pin',
      { dueDate: '2026-01-05', dueTime: '09:30', recurrenceFrequency: 'daily', recurrenceInterval: 2, memo: '测', pinned: true },
      `- [ ] 买菜 @due(2026-01-05T09:30) @repeat(daily,2,0,${SERIES}) ${MEMO_TAG} !p1`,
    ],
    [
      'due, repeat, pin',
      { dueDate: '2026-01-07', recurrenceFrequency: 'weekly', recurrenceInterval: 2, recurrenceWeekday: 3, pinned: true },
      `- [ ] 买菜 @due(2026-01-07) @repeat(weekly,2,3,${SERIES}) !p1`,
    ],
    [
      'due, repeat, memo',
      { dueDate: '2026-01-31', recurrenceFrequency: 'monthly', recurrenceInterval: 1, recurrenceDayOfMonth: 31, memo: '测' },
      `- [ ] 买菜 @due(2026-01-31) @repeat(monthly,1,31,${SERIES}) ${MEMO_TAG}`,
    ],
  ])('%s', (_name, values, expected) => {
    expect(line(values)).toBe(expected);
  });
});

describe('quick add line: text', () => {
  it.each([
    ['leading, trailing and repeated inner spaces', '  买  新鲜  蔬菜 ', '- [ ] 买 新鲜 蔬菜'],
    ['tabs, newlines and full-width spaces', '买\t新鲜\n蔬菜\u3000水果', '- [ ] 买 新鲜 蔬菜 水果'],
  ])('%s', (_name, text, expected) => {
    expect(line({ text })).toBe(expected);
  });

  it.each(['', '   ', '\n\t'])('an empty text (%j) creates nothing', (text) => {
    expect(line({ text, dueDate: '2026-01-05', pinned: true })).toBeNull();
  });

  it('a blank memo writes no tag', () => {
    expect(line({ memo: '  ' })).toBe('- [ ] 买菜');
  });
});

describe('quick add line: recurrence', () => {
  const due = { dueDate: '2026-01-05' };
  it.each<[string, Partial<QuickAddValues>, string | null]>([
    ['daily anchors at 0', { recurrenceFrequency: 'daily', recurrenceInterval: 1, recurrenceWeekday: 5 }, `@repeat(daily,1,0,${SERIES})`],
    ['weekly anchors at the weekday', { recurrenceFrequency: 'weekly', recurrenceInterval: 1, recurrenceWeekday: 7 }, `@repeat(weekly,1,7,${SERIES})`],
    ['monthly anchors at the day', { recurrenceFrequency: 'monthly', recurrenceInterval: 99, recurrenceDayOfMonth: 1 }, `@repeat(monthly,99,1,${SERIES})`],
    ['interval 0', { recurrenceFrequency: 'daily', recurrenceInterval: 0 }, null],
    ['interval 100', { recurrenceFrequency: 'daily', recurrenceInterval: 100 }, null],
    ['interval 1.5', { recurrenceFrequency: 'daily', recurrenceInterval: 1.5 }, null],
    ['no interval', { recurrenceFrequency: 'daily' }, null],
    ['weekday 0', { recurrenceFrequency: 'weekly', recurrenceInterval: 1, recurrenceWeekday: 0 }, null],
    ['weekday 8', { recurrenceFrequency: 'weekly', recurrenceInterval: 1, recurrenceWeekday: 8 }, null],
    ['weekly without weekday', { recurrenceFrequency: 'weekly', recurrenceInterval: 1, recurrenceDayOfMonth: 3 }, null],
    ['day of month 32', { recurrenceFrequency: 'monthly', recurrenceInterval: 1, recurrenceDayOfMonth: 32 }, null],
    ['unknown frequency', { recurrenceFrequency: 'yearly', recurrenceInterval: 1 }, null],
    ['a draft id that is not a UUID', { recurrenceFrequency: 'daily', recurrenceInterval: 1, clientDraftId: 'draft-1' }, null],
  ])('%s', (_name, values, tag) => {
    const written = line({ ...due, ...values });
    expect(written).toBe(tag ? `- [ ] 买菜 @due(2026-01-05) ${tag}` : '- [ ] 买菜 @due(2026-01-05)');
  });

  it('a weekly recurrence without a due date writes no @repeat', () => {
    expect(line({ recurrenceFrequency: 'weekly', recurrenceInterval: 1, recurrenceWeekday: 3 })).toBe('- [ ] 买菜');
  });

  it('a due time without a due date writes nothing', () => {
    expect(line({ dueTime: '09:30' })).toBe('- [ ] 买菜');
  });
});
