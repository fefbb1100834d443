import { describe, expect, it } from 'vitest';
import { recurrenceLabel, recurrenceLabelOrDefault, scheduleSummary, type ScheduleFields } from './recurrence';

const none: ScheduleFields = {
  due_date: null,
  due_time: null,
  recurrence_frequency: null,
  recurrence_interval: null,
  recurrence_weekday: null,
  recurrence_day_of_month: null,
};
const todo = (fields: Partial<ScheduleFields>): ScheduleFields => ({ ...none, ...fields });

describe('recurrence labels', () => {
  it.each<[string, Partial<ScheduleFields>, string | null]>([
    ['every 2 days', { recurrence_frequency: 'daily', recurrence_interval: 2 }, '每 2 天'],
    ['every day', { recurrence_frequency: 'daily', recurrence_interval: 1 }, '每 1 天'],
    ['daily without interval', { recurrence_frequency: 'daily' }, null],
    ['weekly Wednesday every 2 weeks', { recurrence_frequency: 'weekly', recurrence_interval: 2, recurrence_weekday: 3 }, '每 2 周周三'],
    ['weekly Sunday every week', { recurrence_frequency: 'weekly', recurrence_interval: 1, recurrence_weekday: 7 }, '每周日'],
    ['weekly Monday without interval', { recurrence_frequency: 'weekly', recurrence_weekday: 1 }, '每周一'],
    ['weekly without weekday', { recurrence_frequency: 'weekly', recurrence_interval: 2 }, null],
    ['weekly with weekday 8', { recurrence_frequency: 'weekly', recurrence_interval: 1, recurrence_weekday: 8 }, null],
    ['monthly on the 31st', { recurrence_frequency: 'monthly', recurrence_interval: 1, recurrence_day_of_month: 31 }, '每 1 个月 31 日'],
    ['monthly every 3 months on the 15th', { recurrence_frequency: 'monthly', recurrence_interval: 3, recurrence_day_of_month: 15 }, '每 3 个月 15 日'],
    ['monthly without day', { recurrence_frequency: 'monthly', recurrence_interval: 1 }, null],
    ['an unknown frequency counts as none', { recurrence_frequency: 'yearly', recurrence_interval: 1 }, null],
    ['no recurrence', {}, null],
  ])('%s', (_name, fields, label) => {
    expect(recurrenceLabel(todo(fields))).toBe(label);
  });

  it('uses "循环待办" only for a recurring todo without a label', () => {
    expect(recurrenceLabelOrDefault(todo({ recurrence_frequency: 'weekly', recurrence_interval: 2 }))).toBe('循环待办');
    expect(recurrenceLabelOrDefault(todo({ recurrence_frequency: 'yearly' }))).toBeNull();
    expect(recurrenceLabelOrDefault(todo({ recurrence_frequency: 'daily', recurrence_interval: 2 }))).toBe('每 2 天');
  });
});

describe('schedule summary', () => {
  it.each<[string, Partial<ScheduleFields>, string]>([
    [
      'weekly Wednesday every 2 weeks at 09:00',
      { due_date: '2026-01-07', due_time: '09:00', recurrence_frequency: 'weekly', recurrence_interval: 2, recurrence_weekday: 3 },
      '2026年1月7日周三 09:00；每 2 周3',
    ],
    ['weekly every week', { due_date: '2026-01-07', recurrence_frequency: 'weekly', recurrence_interval: 1, recurrence_weekday: 3 }, '2026年1月7日周三；每周3'],
    ['weekly without interval or weekday', { due_date: '2026-01-07', recurrence_frequency: 'weekly' }, '2026年1月7日周三；每周'],
    ['every 2 days', { due_date: '2026-01-05', recurrence_frequency: 'daily', recurrence_interval: 2 }, '2026年1月5日周一；每 2 天'],
    ['daily without interval', { due_date: '2026-01-05', recurrence_frequency: 'daily' }, '2026年1月5日周一；每  天'],
    [
      'monthly on the 31st',
      { due_date: '2026-01-31', due_time: '18:30', recurrence_frequency: 'monthly', recurrence_interval: 1, recurrence_day_of_month: 31 },
      '2026年1月31日周六 18:30；每 1 个月 31 日',
    ],
    ['monthly without a day', { due_date: '2026-01-31', recurrence_frequency: 'monthly', recurrence_interval: 2 }, '2026年1月31日周六；每 2 个月  日'],
    ['due date only', { due_date: '2026-12-31' }, '2026年12月31日周四'],
    ['nothing scheduled', {}, '未排期'],
    ['recurring without a due date', { recurrence_frequency: 'daily', recurrence_interval: 3 }, '未排期；每 3 天'],
    ['an unknown frequency counts as none', { due_date: '2026-01-05', recurrence_frequency: 'yearly', recurrence_interval: 1 }, '2026年1月5日周一'],
  ])('%s', (_name, fields, summary) => {
    expect(scheduleSummary(todo(fields))).toBe(summary);
  });
});
