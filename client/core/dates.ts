// Local calendar dates written "YYYY-MM-DD" and the Chinese labels built from
// them: a date string always means local midnight of that day, and dates
// compare as text. The labels here are shared by every subsystem that shows a
// day (lists, todo views, board, sync views).

export type IsoDate = string;

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const WEEKDAY_CHARS = ['日', '一', '二', '三', '四', '五', '六'];

/** Reads "YYYY-MM-DD" as local midnight of that day (an invalid Date otherwise). */
export function parseIsoDate(iso: IsoDate): Date {
  const m = ISO_DATE.exec(iso);
  if (!m) return new Date(Number.NaN);
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
}

/** The Chinese weekday character of a local date (日 for Sunday). */
export function weekdayChar(date: Date): string {
  return WEEKDAY_CHARS[date.getDay()];
}

/** "2026年1月5日周一" — shared by the lists, todo views and board. */
export function shortDateWithWeekday(iso: IsoDate): string {
  const d = parseIsoDate(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日周${weekdayChar(d)}`;
}

export interface YearMonth {
  year: number;
  /** 1..12 */
  month: number;
}

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

export function isIsoDate(text: string): boolean {
  const m = ISO_DATE.exec(text);
  if (!m) return false;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getFullYear() === Number(m[1]) && d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]);
}

/** The local date of an instant as "YYYY-MM-DD". */
export function toIsoDate(date: Date): IsoDate {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

export function todayIso(now: Date = new Date()): IsoDate {
  return toIsoDate(now);
}

export function monthOf(iso: IsoDate): YearMonth {
  const d = parseIsoDate(iso);
  return { year: d.getFullYear(), month: d.getMonth() + 1 };
}

export function addMonths(ym: YearMonth, delta: number): YearMonth {
  const index = ym.year * 12 + (ym.month - 1) + delta;
  return { year: Math.floor(index / 12), month: (index % 12 + 12) % 12 + 1 };
}

export function addDays(iso: IsoDate, days: number): IsoDate {
  const d = parseIsoDate(iso);
  d.setDate(d.getDate() + days);
  return toIsoDate(d);
}

export function firstDayOfMonth(ym: YearMonth): IsoDate {
  return `${ym.year}-${pad2(ym.month)}-01`;
}

export function lastDayOfMonth(ym: YearMonth): IsoDate {
  return toIsoDate(new Date(ym.year, ym.month, 0));
}

/** "2026年1月5日星期一" */
export function longDayHeading(iso: IsoDate): string {
  const d = parseIsoDate(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日星期${weekdayChar(d)}`;
}

/** "2026年1月" */
export function monthHeading(ym: YearMonth): string {
  return `${ym.year}年${ym.month}月`;
}

/** "2026年01月05日星期一 · 更新", in local time of the instant. */
export function updateStamp(instant: string): string {
  const d = new Date(instant);
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getFullYear()}年${pad2(d.getMonth() + 1)}月${pad2(d.getDate())}日星期${weekdayChar(d)} · 更新`;
}

/** "2026-01-05周一 · 归属" */
export function owningDateStamp(iso: IsoDate): string {
  const d = parseIsoDate(iso);
  if (Number.isNaN(d.getTime())) return `${iso} · 归属`;
  return `${iso}周${weekdayChar(d)} · 归属`;
}

/** "删除于 1/5" */
export function deletionStamp(instant: string): string {
  const d = new Date(instant);
  if (Number.isNaN(d.getTime())) return '';
  return `删除于 ${d.getMonth() + 1}/${d.getDate()}`;
}
