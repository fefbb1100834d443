// The user-visible texts of the full synchronisation.

export const DISABLED_TEXT = '全量同步仅在 Windows 桌面客户端中可用。';
export const SNAPSHOT_ACCOUNT_CHANGED_TEXT = '账户已变化，已取消全量刷新；快照未提交。';
export const SNAPSHOT_FETCH_FAILED_TEXT = '获取全量快照失败，请检查网络后重试。';
export const ESTIMATE_INVALID_TEXT = '服务端返回的快照体积估算无效，请稍后重试。';
export const SNAPSHOT_WRITE_FAILED_TEXT = '写入本地全量缓存失败，请重试。';
export const NO_BASELINE_TEXT = '尚未建立全量缓存基线，请先执行一次全量同步。';
export const PAGE_LIMIT_TEXT = '增量分页数超出安全上限，已暂停同步。';
export const FEED_ACCOUNT_CHANGED_TEXT = '账户已变化，已取消增量刷新；本页未提交。';
export const FEED_FETCH_FAILED_TEXT = '拉取增量变更失败，游标未推进，稍后将从当前进度重试。';
export const PAGE_WRITE_FAILED_TEXT = '应用增量变更失败，游标未推进，稍后将从当前进度重试。';
export const CURSOR_STUCK_TEXT = '服务端增量游标未推进，同步已暂停。';

const MB = 1048576;

/** The refusal of a snapshot larger than the quota, sizes in MB (need rounded up, quota down). */
export function quotaExceededText(estimatedBytes: number, quotaBytes: number): string {
  const need = Math.ceil(estimatedBytes / MB);
  const quota = Math.floor(quotaBytes / MB);
  return `本地存储空间不足：全量同步约需 ${need} MB，超出当前可用配额 ${quota} MB。请释放空间后重试。`;
}
