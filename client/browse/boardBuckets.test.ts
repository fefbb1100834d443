import { describe, expect, it } from 'vitest';
import {
  addCalendarMonths,
  bucketAccessibleLabel,
  bucketTooltip,
  buildBuckets,
  granularityOf,
  intensity,
  selectedBucket,
  shiftMonth,
  stripLayout,
  textUnits,
  toggleBucket,
} from './boardBuckets';

describe('board granularity', () => {
  it.each([
    ['2026-01-01', '2026-02-01', 'day', 32],
    ['2026-01-01', '2026-02-02', 'week', 6],
    ['2026-01-01', '2026-06-30', 'week', 27],
    ['2026-01-01', '2026-07-01', 'week', 27],
    ['2026-01-01', '2026-07-02', 'month', 7],
    ['2021-01-01', '2026-01-01', 'month', 61],
    ['2021-01-01', '2026-01-02', 'year', 6],
    ['2026-03-05', '2026-03-05', 'day', 1],
  ])('%s to %s is shown by %s in %i buckets', (start, end, g, n) => {
    expect(granularityOf({ start, end })).toBe(g);
    expect(buildBuckets({ start, end })).toHaveLength(n);
  });

  it('gives no buckets for a date that is not a real day, and days for an inverted range', () => {
    expect(buildBuckets({ start: '2026-02-30', end: '2026-03-10' })).toEqual([]);
    expect(granularityOf({ start: '2026-03-10', end: '2026-03-01' })).toBe('day');
    expect(buildBuckets({ start: '2026-03-10', end: '2026-03-01' })).toEqual([]);
  });

  it('adds months on calendar dates, clamping to the last day', () => {
    expect(addCalendarMonths('2026-01-31', 1)).toBe('2026-02-28');
    expect(addCalendarMonths('2024-01-31', 1)).toBe('2024-02-29');
    expect(addCalendarMonths('2026-12-15', 1)).toBe('2027-01-15');
    expect(addCalendarMonths('2026-03-31', -1)).toBe('2026-02-28');
  });
});

describe('board buckets', () => {
  it('labels a week starting on a Wednesday from that Wednesday to the Sunday', () => {
    const [first, second] = buildBuckets({ start: '2026-03-04', end: '2026-04-20' });
    expect(first).toMatchObject({ key: 'week:2026-03-02', label: '3/4–3/8', compactLabel: '4', start: '2026-03-04', end: '2026-03-08' });
    expect(second).toMatchObject({ key: 'week:2026-03-09', label: '3/9–3/15' });
  });

  it('labels days, months and years', () => {
    expect(buildBuckets({ start: '2026-03-01', end: '2026-03-02' })[0]).toMatchObject({
      key: '2026-03-01',
      label: '3/1',
      compactLabel: '1',
      weekday: '周日',
    });
    expect(buildBuckets({ start: '2026-01-15', end: '2026-12-31' })[0]).toMatchObject({
      key: '2026-01',
      label: '2026年1月',
      compactLabel: '1',
      start: '2026-01-15',
      end: '2026-01-31',
    });
    const years = buildBuckets({ start: '2015-06-01', end: '2026-12-31' });
    expect(years[0]).toMatchObject({ key: '2015', label: '2015年', compactLabel: '15', start: '2015-06-01', end: '2015-12-31' });
    expect(years.at(-1)).toMatchObject({ key: '2026', start: '2026-01-01', end: '2026-12-31' });
  });

  it('sums activity days into buckets and skips days outside the range or with bad counts', () => {
    const buckets = buildBuckets({ start: '2026-03-02', end: '2026-04-30' }, [
      { date: '2026-03-02', note_count: 1, todo_count: 2 },
      { date: '2026-03-08', note_count: 2.9, todo_count: -1 },
      { date: '2026-03-09', note_count: Number.NaN, todo_count: 8 },
      { date: '2026-05-01', note_count: 50, todo_count: 0 },
      { date: 'not a day', note_count: 50, todo_count: 0 },
    ]);
    expect(buckets[0]).toMatchObject({ notes: 3, todos: 2, total: 5, intensity: 3 });
    expect(buckets[1]).toMatchObject({ notes: 0, todos: 8, total: 8, intensity: 4 });
    expect(buckets[2]).toMatchObject({ total: 0, intensity: 0 });
  });

  it('shades totals 1, 2 and 8 as 1, 1 and 4', () => {
    expect([1, 2, 8, 0].map((t) => intensity(t, 8))).toEqual([1, 1, 4, 0]);
  });

  it('words its accessible label and tooltip', () => {
    const [day] = buildBuckets({ start: '2026-03-02', end: '2026-03-02' }, [{ date: '2026-03-02', note_count: 2, todo_count: 1 }]);
    expect(bucketAccessibleLabel(day)).toBe('3/2，周一，2 篇笔记，1 项待办');
    expect(bucketTooltip(day)).toBe('3/2 周一 · 笔记 2 · 待办 1');
  });

  it('gives layout hints: count, visible at once and widest text', () => {
    const days = buildBuckets({ start: '2026-03-01', end: '2026-03-31' });
    expect(stripLayout(days, false)).toMatchObject({ count: 31, visible: 4 });
    expect(stripLayout(days, true).visible).toBe(10);
    expect(stripLayout([], false)).toMatchObject({ count: 1, visible: 1 });
    expect(textUnits('周一')).toBe(2);
    expect(textUnits('3/12')).toBeCloseTo(2.32);
  });
});

describe('board range and selection', () => {
  it('moves a whole month from the draft start, else the applied start, else today', () => {
    expect(shiftMonth('2026-03-31', '2025-01-01', '2020-01-01', -1)).toEqual({ start: '2026-02-01', end: '2026-02-28' });
    expect(shiftMonth('', '2024-12-10', '2020-01-01', 1)).toEqual({ start: '2025-01-01', end: '2025-01-31' });
    expect(shiftMonth('x', 'y', '2024-02-10', -1)).toEqual({ start: '2024-01-01', end: '2024-01-31' });
  });

  it('selects one bucket at a time, clears on a second click and on a new applied range', () => {
    const march = { start: '2026-03-01', end: '2026-03-31' };
    const buckets = buildBuckets(march);
    let sel = toggleBucket(null, march, '2026-03-05');
    expect(selectedBucket(sel, march, buckets)?.key).toBe('2026-03-05');
    sel = toggleBucket(sel, march, '2026-03-06');
    expect(selectedBucket(sel, march, buckets)?.key).toBe('2026-03-06');
    expect(toggleBucket(sel, march, '2026-03-06')).toBeNull();
    const april = { start: '2026-04-01', end: '2026-04-30' };
    expect(selectedBucket(sel, april, buildBuckets(april))).toBeNull();
  });
});
