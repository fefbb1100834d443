import { describe, expect, it } from 'vitest';
import {
  emptyScheduleForm,
  scheduleFormFrom,
  scheduleFormProblem,
  scheduleFormValues,
  withDueDate,
  withFrequency,
  type ScheduleFormValues,
} from './scheduleForm';
import { memoTag } from './memo';
import type { TodoListItem } from './types';

const TODAY = '2026-01-07'; // a Wednesday
const form = (fields: Partial<ScheduleFormValues>): ScheduleFormValues => ({ ...emptyScheduleForm(TODAY), ...fields });

describe('schedule form', () => {
  it('opens from a todo with its schedule, memo and defaults from the due date', () => {
    const todo = { text: `开会 ${memoTag('带电脑')}`, due_date: '2026-01-10', due_time: '09:30', recurrence_frequency: null, recurrence_interval: null, recurrence_weekday: null, recurrence_day_of_month: null } as TodoListItem;
    expect(scheduleFormFrom(todo, TODAY)).toEqual({ dueDate: '2026-01-10', dueTime: '09:30', frequency: '', interval: '1', weekday: '6', dayOfMonth: '10', memo: '带电脑' });
    const unscheduled = { ...todo, due_date: null, due_time: null, text: '开会' } as TodoListItem;
    expect(scheduleFormFrom(unscheduled, TODAY)).toMatchObject({ dueDate: '', weekday: '3', dayOfMonth: '7', memo: '' });
  });

  it.each<[string, Partial<ScheduleFormValues>, string | null]>([
    ['no recurrence, no date', {}, null],
    ['weekly without a due date', { frequency: 'weekly' }, 'needs-due-date'],
    ['weekly with a due date', { frequency: 'weekly', dueDate: TODAY, weekday: '3' }, null],
    ['interval 0', { frequency: 'daily', dueDate: TODAY, interval: '0' }, 'invalid-recurrence'],
    ['interval 100', { frequency: 'daily', dueDate: TODAY, interval: '100' }, 'invalid-recurrence'],
    ['interval 1.5', { frequency: 'daily', dueDate: TODAY, interval: '1.5' }, 'invalid-recurrence'],
    ['weekday 8', { frequency: 'weekly', dueDate: TODAY, weekday: '8' }, 'invalid-recurrence'],
    ['day of month 32', { frequency: 'monthly', dueDate: TODAY, dayOfMonth: '32' }, 'invalid-recurrence'],
    ['a bad weekday does not matter for daily', { frequency: 'daily', dueDate: TODAY, weekday: '' }, null],
  ])('%s', (_name, fields, problem) => {
    expect(scheduleFormProblem(form(fields))).toBe(problem);
  });

  it('clearing the due date of a recurring draft removes the time and the recurrence', () => {
    const cleared = withDueDate(form({ dueDate: TODAY, dueTime: '08:00', frequency: 'weekly' }), '');
    expect(cleared).toMatchObject({ dueDate: '', dueTime: '', frequency: '' });
    expect(scheduleFormValues(cleared)).toEqual({ due_date: null, due_time: null, recurrence_frequency: null, recurrence_interval: null, recurrence_weekday: null, recurrence_day_of_month: null });
  });

  it('choosing a frequency fills an empty weekday and the day of month from the due date', () => {
    expect(withFrequency(form({ weekday: '', dueDate: '2026-01-20' }), 'weekly', TODAY)).toMatchObject({ weekday: '1' });
    expect(withFrequency(form({ dueDate: '2026-01-20', dayOfMonth: '3' }), 'monthly', TODAY)).toMatchObject({ dayOfMonth: '20' });
    expect(withFrequency(form({ dayOfMonth: '' }), 'daily', TODAY)).toMatchObject({ dayOfMonth: '7' });
  });

  it('sends only the fields of the chosen frequency, the time only with a date', () => {
    expect(scheduleFormValues(form({ dueDate: TODAY, dueTime: '09:00', frequency: 'weekly', interval: '2', weekday: '3', dayOfMonth: '9' }))).toEqual({
      due_date: TODAY,
      due_time: '09:00',
      recurrence_frequency: 'weekly',
      recurrence_interval: 2,
      recurrence_weekday: 3,
      recurrence_day_of_month: null,
    });
    expect(scheduleFormValues(form({ dueTime: '09:00' })).due_time).toBeNull();
  });
});
