// Local calendar dates written "YYYY-MM-DD": a date string always means local
// midnight of that day. The labels here are shared by every subsystem that
// shows a day (lists, todo views, board).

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
