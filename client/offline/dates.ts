// Local calendar dates ("YYYY-MM-DD") as the offline store compares them.

/** The device's local date of `now` as "YYYY-MM-DD". */
export function localDateText(now: Date = new Date()): string {
  const y = String(now.getFullYear()).padStart(4, '0');
  const m = String(now.getMonth() + 1).padStart(2, '0');
  const d = String(now.getDate()).padStart(2, '0');
  return `${y}-${m}-${d}`;
}

/** The first and last day of the offline window: 89 days before today up to today. */
export function offlineWindow(now: Date = new Date()): { start: string; end: string } {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 89);
  return { start: localDateText(start), end: localDateText(now) };
}

/** Pinned notes are always inside; others when their day lies in the window. */
export function insideOfflineWindow(
  note: { pinned?: boolean; note_date: string },
  now: Date = new Date(),
): boolean {
  if (note.pinned) return true;
  const { start, end } = offlineWindow(now);
  return note.note_date >= start && note.note_date <= end;
}

/**
 * A row version stamp strictly later than `previous`. Queue rows are
 * compared-and-set on their `updatedAt`; two writes inside the same
 * millisecond must still give different stamps or a replay could mistake
 * a re-queued draft for the one it sent.
 */
export function nextStamp(previous?: string | null): string {
  let t = Date.now();
  if (previous) {
    const p = Date.parse(previous);
    if (Number.isFinite(p) && p >= t) t = p + 1;
  }
  return new Date(t).toISOString();
}
