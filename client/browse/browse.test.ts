import { describe, expect, it } from 'vitest';
import {
  addMonths,
  deletionStamp,
  longDayHeading,
  monthHeading,
  owningDateStamp,
  shortDateWithWeekday,
  updateStamp,
} from '../core/dates';
import { highlightParts } from './highlight';
import { cellLabel, countsByDate, heatLevel, monthGrid } from './monthGrid';
import { nextOffsetByFullPage, nextOffsetByTotal } from './paging';
import { activeFilterLabels, canSubmitSearch, hasSearchCriterion, searchParams } from './searchCriteria';

describe('date labels', () => {
  it.each([
    [longDayHeading('2026-01-05'), '2026年1月5日星期一'],
    [shortDateWithWeekday('2026-01-05'), '2026年1月5日周一'],
    [shortDateWithWeekday('2026-03-01'), '2026年3月1日周日'],
    [monthHeading({ year: 2026, month: 1 }), '2026年1月'],
    [owningDateStamp('2026-01-05'), '2026-01-05周一 · 归属'],
    // Instants are shown in local time (the test runs in the machine's zone).
    [updateStamp(new Date(2026, 0, 5, 23, 59).toISOString()), '2026年01月05日星期一 · 更新'],
    [deletionStamp(new Date(2026, 0, 5, 8).toISOString()), '删除于 1/5'],
  ])('%s', (actual, expected) => {
    expect(actual).toBe(expected);
  });

  it('rolls months over the year in both directions', () => {
    expect(addMonths({ year: 2025, month: 12 }, 1)).toEqual({ year: 2026, month: 1 });
    expect(addMonths({ year: 2026, month: 1 }, -1)).toEqual({ year: 2025, month: 12 });
    expect(addMonths({ year: 2026, month: 5 }, -17)).toEqual({ year: 2024, month: 12 });
  });
});

describe('month grid', () => {
  it.each([
    // [month, first cell, last cell]
    [{ year: 2025, month: 9 }, '2025-09-01', '2025-10-12'], // 1st is a Monday
    [{ year: 2026, month: 3 }, '2026-02-23', '2026-04-05'], // 1st is a Sunday: six days earlier
    [{ year: 2026, month: 1 }, '2025-12-29', '2026-02-08'], // across a year end
    [{ year: 2024, month: 2 }, '2024-01-29', '2024-03-10'], // leap February
  ])('%o runs from %s to %s in 42 Monday-first cells', (ym, first, last) => {
    const cells = monthGrid(ym);
    expect(cells).toHaveLength(42);
    expect(cells[0].date).toBe(first);
    expect(cells[41].date).toBe(last);
    expect(new Date(`${first}T12:00:00`).getDay()).toBe(1);
    const inMonth = cells.filter((c) => c.inMonth);
    expect(inMonth[0].dayOfMonth).toBe(1);
    expect(inMonth.every((c) => c.date.startsWith(`${ym.year}-${String(ym.month).padStart(2, '0')}`))).toBe(true);
    // consecutive, no day skipped or repeated
    expect(new Set(cells.map((c) => c.date)).size).toBe(42);
  });

  it('labels and shades cells by their counts', () => {
    expect(cellLabel('2026-01-05', 0, 0)).toBe('2026-01-05');
    expect(cellLabel('2026-01-05', 3, 0)).toBe('2026-01-05，3 篇笔记');
    expect(cellLabel('2026-01-05', 0, 2)).toBe('2026-01-05，2 项未完成待办');
    expect(cellLabel('2026-01-05', 1, 2)).toBe('2026-01-05，1 篇笔记，2 项未完成待办');
    expect([0, 1, 2, 3, 4, 9].map(heatLevel)).toEqual([0, 1, 2, 3, 4, 4]);
  });

  it('finds no counts for cells outside the summary', () => {
    const map = countsByDate({ year: 2026, month: 1, days: [{ date: '2026-01-05', count: 2, todo_count: 1 }] });
    expect(map.get('2026-01-05')?.count).toBe(2);
    expect(map.get('2025-12-29')).toBeUndefined();
    expect(countsByDate(undefined).size).toBe(0);
  });
});

describe('search criteria', () => {
  const none = { submittedSearch: '', topicId: null, tagId: null, submittedStart: '', submittedEnd: '' };

  it.each([
    ['', '', '', true], // dates, topic or tag alone
    ['a', '', '', false],
    [' 中 ', '', '', false], // trimmed to one character
    ['中文', '', '', true],
    ['中文', '2026-02-01', '2026-01-01', false], // inverted range
    ['', '2026-01-01', '2026-01-01', true],
  ])('draft %j from %j to %j submittable: %s', (searchDraft, startDraft, endDraft, ok) => {
    expect(canSubmitSearch({ searchDraft, startDraft, endDraft })).toBe(ok);
  });

  it('runs only with a criterion', () => {
    expect(hasSearchCriterion(none)).toBe(false);
    expect(hasSearchCriterion({ ...none, submittedSearch: 'a' })).toBe(false);
    expect(hasSearchCriterion({ ...none, submittedSearch: 'ab' })).toBe(true);
    expect(hasSearchCriterion({ ...none, submittedEnd: '2026-01-01' })).toBe(true);
    expect(hasSearchCriterion({ ...none, tagId: 't' })).toBe(true);
  });

  it('sends only the parameters that are set', () => {
    expect(searchParams({ ...none, submittedEnd: '2026-01-31' }, 50)).toBe('end_date=2026-01-31&limit=50&offset=50');
    expect(searchParams({ ...none, submittedSearch: 'a&b', topicId: 'x' }, 0)).toBe('q=a%26b&topic_id=x&limit=50&offset=0');
  });

  it('describes the active filters', () => {
    expect(activeFilterLabels(none)).toEqual([]);
    expect(activeFilterLabels({ ...none, topicId: 'x', submittedEnd: '2026-01-31' })).toEqual([
      '已按主题筛选',
      '笔记日期：不限 至 2026-01-31',
    ]);
  });
});

describe('paging', () => {
  const rows = (n: number) => Array.from({ length: n }, (_, i) => i);

  it('pages totals until every row is loaded', () => {
    expect(nextOffsetByTotal([{ total: 120, items: rows(50) }])).toBe(50);
    expect(nextOffsetByTotal([{ total: 120, items: rows(50) }, { total: 120, items: rows(50) }])).toBe(100);
    expect(nextOffsetByTotal([{ total: 100, items: rows(50) }, { total: 100, items: rows(50) }])).toBeUndefined();
  });

  it('asks the recent list once more after a full page, and stops on an empty one', () => {
    expect(nextOffsetByFullPage([rows(50)])).toBe(50);
    expect(nextOffsetByFullPage([rows(50), rows(0)])).toBeUndefined();
    expect(nextOffsetByFullPage([rows(49)])).toBeUndefined();
  });
});

describe('highlight', () => {
  const marked = (text: string, q: string) =>
    highlightParts(text, q)
      .map((p) => (p.match ? `[${p.text}]` : p.text))
      .join('');

  it.each([
    ['Hello hello', 'HELLO', '[Hello] [hello]'],
    ['a.b ab a*b', '.', 'a[.]b ab a*b'],
    ['a.b ab a*b', 'a*', 'a.b ab [a*]b'],
    ['f(x) = (', '(', 'f[(]x) = [(]'],
    ['今天的中文笔记，中文', '中文', '今天的[中文]笔记，[中文]'],
    ['nothing here', 'zz', 'nothing here'],
    ['text', '', 'text'],
    // Compared as the service compares: simple case folding, any white-space run.
    ['Café CAFÉ', 'fé', 'Ca[fé] CA[FÉ]'],
    ['ΣΊΣΥΦΟΣ σίσυφος', 'σίσυφοσ', '[ΣΊΣΥΦΟΣ] [σίσυφος]'],
    ['a  b\tc', 'a b c', '[a  b\tc]'],
  ])('%j with %j', (text, q, expected) => {
    expect(marked(text, q)).toBe(expected);
  });
});
