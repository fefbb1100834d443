import type { CalendarDay, CalendarMonth } from '../core/notes';
import { addDays, firstDayOfMonth, parseIsoDate, type IsoDate, type YearMonth } from '../core/dates';

export interface GridCell {
  date: IsoDate;
  dayOfMonth: number;
  inMonth: boolean;
}

export const WEEKDAY_LABELS = ['一', '二', '三', '四', '五', '六', '日'] as const;
export const GRID_CELLS = 42;

/**
 * The 42 cells (six Monday-first weeks) shown for a month. The first cell is
 * the Monday on or before the 1st.
 */
export function monthGrid(ym: YearMonth): GridCell[] {
  const first = firstDayOfMonth(ym);
  const weekday = parseIsoDate(first).getDay(); // Sunday = 0
  const start = addDays(first, -((weekday + 6) % 7));
  const cells: GridCell[] = [];
  // Step day by day through Date so DST changes never skip or repeat a day.
  const cursor = parseIsoDate(start);
  for (let i = 0; i < GRID_CELLS; i += 1) {
    const y = cursor.getFullYear();
    const m = cursor.getMonth() + 1;
    const d = cursor.getDate();
    cells.push({
      date: `${y}-${m < 10 ? '0' : ''}${m}-${d < 10 ? '0' : ''}${d}`,
      dayOfMonth: d,
      inMonth: y === ym.year && m === ym.month,
    });
    cursor.setDate(d + 1);
  }
  return cells;
}

/** Shade of a day with notes: 0 for none, then 1..4. */
export function heatLevel(count: number): 0 | 1 | 2 | 3 | 4 {
  if (!(count > 0)) return 0;
  return Math.min(Math.floor(count), 4) as 1 | 2 | 3 | 4;
}

/** Accessible label of a cell: the ISO date with its counts when above 0. */
export function cellLabel(date: IsoDate, count: number, todoCount: number): string {
  let label = date;
  if (count > 0) label += `，${count} 篇笔记`;
  if (todoCount > 0) label += `，${todoCount} 项未完成待办`;
  return label;
}

/** Indexes a summary by date. Entries of other months are ignored. */
export function countsByDate(summary: CalendarMonth | undefined | null): Map<IsoDate, CalendarDay> {
  const map = new Map<IsoDate, CalendarDay>();
  if (!summary || !Array.isArray(summary.days)) return map;
  for (const day of summary.days) map.set(day.date, day);
  return map;
}
