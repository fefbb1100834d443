// The board's activity strip as pure data: which granularity a range is shown
// in, its buckets with their counts and intensities, the labels and the
// layout hints. All date arithmetic here is on calendar dates ("YYYY-MM-DD"
// read as a day count in UTC), so no time zone or daylight-saving change can
// shift a bucket.

import { isIsoDate, type IsoDate } from '../core/dates';

export type Granularity = 'day' | 'week' | 'month' | 'year';

export interface BoardRange {
  start: IsoDate;
  end: IsoDate;
}

export interface ActivityDay {
  date: string;
  note_count: number;
  todo_count: number;
}

export interface Bucket {
  key: string;
  label: string;
  /** Shown instead of the label when the strip is narrow. */
  compactLabel: string;
  /** Day buckets only: "周日" … "周六". */
  weekday: string | null;
  start: IsoDate;
  end: IsoDate;
  notes: number;
  todos: number;
  total: number;
  /** 0 for an empty bucket, else 1-4. */
  intensity: number;
}

const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];
const DAY_MS = 86_400_000;

interface Ymd {
  y: number;
  m: number; // 1..12
  d: number;
}

function parse(iso: IsoDate): Ymd {
  return { y: Number(iso.slice(0, 4)), m: Number(iso.slice(5, 7)), d: Number(iso.slice(8, 10)) };
}

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0');
}

function format({ y, m, d }: Ymd): IsoDate {
  return `${pad(y, 4)}-${pad(m)}-${pad(d)}`;
}

function dayNumber(iso: IsoDate): number {
  const { y, m, d } = parse(iso);
  return Math.round(Date.UTC(y, m - 1, d) / DAY_MS);
}

function fromDayNumber(n: number): IsoDate {
  const t = new Date(n * DAY_MS);
  return format({ y: t.getUTCFullYear(), m: t.getUTCMonth() + 1, d: t.getUTCDate() });
}

function daysInMonth(y: number, m: number): number {
  return new Date(Date.UTC(y, m, 0)).getUTCDate();
}

export function addCalendarDays(iso: IsoDate, days: number): IsoDate {
  return fromDayNumber(dayNumber(iso) + days);
}

/** Adds whole months, keeping the day of month but clamping it to the target month's last day. */
export function addCalendarMonths(iso: IsoDate, months: number): IsoDate {
  const { y, m, d } = parse(iso);
  const index = y * 12 + (m - 1) + months;
  const ty = Math.floor(index / 12);
  const tm = index - ty * 12 + 1;
  return format({ y: ty, m: tm, d: Math.min(d, daysInMonth(ty, tm)) });
}

/** The Monday on or before the date (weeks start on Monday). */
export function mondayOf(iso: IsoDate): IsoDate {
  const n = dayNumber(iso);
  const weekday = new Date(n * DAY_MS).getUTCDay(); // 0 = Sunday
  return fromDayNumber(n - ((weekday + 6) % 7));
}

function weekdayOf(iso: IsoDate): string {
  return WEEKDAYS[new Date(dayNumber(iso) * DAY_MS).getUTCDay()];
}

/** Both dates set, real days, and the start not after the end. */
export function isValidRange(r: BoardRange): boolean {
  return isIsoDate(r.start) && isIsoDate(r.end) && r.start <= r.end;
}

/** Both set and the start not after the end (as texts): what the range form accepts. */
export function isRangeDraftValid(r: BoardRange): boolean {
  return r.start !== '' && r.end !== '' && r.start <= r.end;
}

export function granularityOf(r: BoardRange): Granularity {
  if (!isValidRange(r) || r.end <= addCalendarMonths(r.start, 1)) return 'day';
  if (r.end <= addCalendarMonths(r.start, 6)) return 'week';
  if (r.end <= addCalendarMonths(r.start, 60)) return 'month';
  return 'year';
}

function md(iso: IsoDate): string {
  const { m, d } = parse(iso);
  return `${m}/${d}`;
}

function emptyBucket(key: string, label: string, compactLabel: string, weekday: string | null, start: IsoDate, end: IsoDate): Bucket {
  return { key, label, compactLabel, weekday, start, end, notes: 0, todos: 0, total: 0, intensity: 0 };
}

/** The bucket key a date falls into at a granularity. */
export function bucketKeyOf(date: IsoDate, g: Granularity): string {
  switch (g) {
    case 'day':
      return date;
    case 'week':
      return `week:${mondayOf(date)}`;
    case 'month':
      return date.slice(0, 7);
    case 'year':
      return date.slice(0, 4);
  }
}

function emptyBuckets(r: BoardRange, g: Granularity): Bucket[] {
  const out: Bucket[] = [];
  const { start: s, end: e } = r;
  const clip = (a: IsoDate, b: IsoDate): [IsoDate, IsoDate] => [a < s ? s : a, b > e ? e : b];
  if (g === 'day') {
    for (let d = s; d <= e; d = addCalendarDays(d, 1)) {
      out.push(emptyBucket(d, md(d), String(parse(d).d), weekdayOf(d), d, d));
    }
  } else if (g === 'week') {
    for (let monday = mondayOf(s); monday <= e; monday = addCalendarDays(monday, 7)) {
      const [a, b] = clip(monday, addCalendarDays(monday, 6));
      out.push(emptyBucket(`week:${monday}`, `${md(a)}–${md(b)}`, String(parse(a).d), null, a, b));
    }
  } else if (g === 'month') {
    for (let first = `${s.slice(0, 7)}-01`; first <= e; first = addCalendarMonths(first, 1)) {
      const { y, m } = parse(first);
      const [a, b] = clip(first, format({ y, m, d: daysInMonth(y, m) }));
      out.push(emptyBucket(first.slice(0, 7), `${y}年${m}月`, String(m), null, a, b));
    }
  } else {
    for (let y = parse(s).y; `${pad(y, 4)}-01-01` <= e; y += 1) {
      const [a, b] = clip(`${pad(y, 4)}-01-01`, `${pad(y, 4)}-12-31`);
      out.push(emptyBucket(pad(y, 4), `${y}年`, pad(y % 100), null, a, b));
    }
  }
  return out;
}

/** A count as the strip adds it: not finite or not positive adds 0; fractions are cut off. */
function countOf(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.trunc(v) : 0;
}

/** The buckets of a range with the activity days summed into them. */
export function buildBuckets(r: BoardRange, days: readonly ActivityDay[] = []): Bucket[] {
  if (!isIsoDate(r.start) || !isIsoDate(r.end)) return [];
  const g = granularityOf(r);
  const buckets = emptyBuckets(r, g);
  const byKey = new Map(buckets.map((b) => [b.key, b]));
  for (const day of days) {
    if (typeof day?.date !== 'string' || !isIsoDate(day.date) || day.date < r.start || day.date > r.end) continue;
    const b = byKey.get(bucketKeyOf(day.date, g));
    if (!b) continue;
    b.notes += countOf(day.note_count);
    b.todos += countOf(day.todo_count);
  }
  let largest = 0;
  for (const b of buckets) {
    b.total = b.notes + b.todos;
    largest = Math.max(largest, b.total);
  }
  for (const b of buckets) b.intensity = intensity(b.total, largest);
  return buckets;
}

export function intensity(total: number, largest: number): number {
  if (total <= 0 || largest <= 0) return 0;
  return Math.max(1, Math.ceil((total / largest) * 4));
}

/** "{bucket start}/{bucket end}", the selected_range parameter of a bucket. */
export function selectedRangeOf(b: Pick<Bucket, 'start' | 'end'>): string {
  return `${b.start}/${b.end}`;
}

export function countsText(b: Pick<Bucket, 'notes' | 'todos'>): string {
  return `${b.notes}/${b.todos}`;
}

export function bucketAccessibleLabel(b: Bucket): string {
  return `${b.label}${b.weekday ? `，${b.weekday}` : ''}，${b.notes} 篇笔记，${b.todos} 项待办`;
}

export function bucketTooltip(b: Bucket): string {
  return `${b.label}${b.weekday ? ` ${b.weekday}` : ''} · 笔记 ${b.notes} · 待办 ${b.todos}`;
}

/** Width of a text in text units: a character from U+2E80 on counts 1, any other 0.58. */
export function textUnits(text: string): number {
  let units = 0;
  for (const ch of text) units += (ch.codePointAt(0) ?? 0) >= 11904 ? 1 : 0.58;
  return units;
}

export interface StripLayout {
  count: number;
  visible: number;
  widestUnits: number;
}

export function stripLayout(buckets: readonly Bucket[], android: boolean): StripLayout {
  const count = Math.max(1, buckets.length);
  let widest = 0;
  for (const b of buckets) {
    for (const t of [b.label, b.weekday ?? '', countsText(b)]) widest = Math.max(widest, textUnits(t));
  }
  return { count, visible: Math.min(count, android ? 10 : 4), widestUnits: Math.round(widest * 100) / 100 };
}

/**
 * The whole month before (delta -1) or after (+1) the month of the draft
 * start; of the applied start when the draft start is no real day; of today
 * when neither is.
 */
export function shiftMonth(draftStart: string, appliedStart: string, today: IsoDate, delta: -1 | 1): BoardRange {
  const base = isIsoDate(draftStart) ? draftStart : isIsoDate(appliedStart) ? appliedStart : today;
  const first = addCalendarMonths(`${base.slice(0, 7)}-01`, delta);
  const { y, m } = parse(first);
  return { start: first, end: format({ y, m, d: daysInMonth(y, m) }) };
}

/** The bucket picked in the strip, remembered with the applied range it belongs to. */
export interface BucketSelection {
  range: BoardRange;
  key: string;
}

/** The selected bucket, when the selection belongs to this applied range and its bucket exists. */
export function selectedBucket(selection: BucketSelection | null, applied: BoardRange, buckets: readonly Bucket[]): Bucket | null {
  if (!selection || selection.range.start !== applied.start || selection.range.end !== applied.end) return null;
  return buckets.find((b) => b.key === selection.key) ?? null;
}

/** Clicking a bucket selects it alone; clicking the selected one clears the selection. */
export function toggleBucket(selection: BucketSelection | null, applied: BoardRange, key: string): BucketSelection | null {
  const same = selection && selection.key === key && selection.range.start === applied.start && selection.range.end === applied.end;
  return same ? null : { range: { ...applied }, key };
}

export function shortWeekday(iso: IsoDate): string {
  return isIsoDate(iso) ? weekdayOf(iso) : '';
}
