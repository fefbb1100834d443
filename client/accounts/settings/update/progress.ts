// Download progress as both installed clients report it.

export type UpdatePhase = 'downloading' | 'installing';

export interface UpdateProgress {
  downloadedBytes: number;
  /** null when the size is not known. */
  totalBytes: number | null;
  /** Only the desktop reports the installing phase. */
  phase?: UpdatePhase;
}

/** Whole percent of the download, or null when it cannot be told. */
export function progressPercent(progress: { downloadedBytes?: unknown; totalBytes?: unknown } | null): number | null {
  if (!progress) return null;
  const { downloadedBytes: done, totalBytes: total } = progress;
  if (typeof done !== 'number' || !Number.isFinite(done) || done < 0) return null;
  if (typeof total !== 'number' || !Number.isFinite(total) || total <= 0) return null;
  return Math.floor((Math.min(done, total) / total) * 100);
}

/** "正在下载…" or "正在下载 42%…". */
export function downloadingText(percent: number | null): string {
  return percent === null ? '正在下载…' : `正在下载 ${percent}%…`;
}

/** The text of a failure: an error object's own message, else the fallback. */
export function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
