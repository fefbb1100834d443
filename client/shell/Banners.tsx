import { Icon } from '../ui/icons';
import { REFRESH_FAILED_NOTICE, REFRESHING_NOTICE } from '../offline/refresh';

export const DESKTOP_OFFLINE_BANNER =
  'Windows 离线模式：全量缓存中的笔记可编辑；全量缓存未完成时旧缓存仍只读。新粘贴图片可暂存到草稿并在联网后上传；已有附件、待办中心和分类管理仍需联网。';
export const OFFLINE_BANNER = '离线模式：最近 90 天和收藏可只读浏览；保存的更改进入本地草稿队列。';
export const CACHE_REFRESHING = REFRESHING_NOTICE;
export const CACHE_REFRESH_FAILED = REFRESH_FAILED_NOTICE;

export interface BannersProps {
  offline: boolean;
  desktop: boolean;
  cacheRefreshing: boolean;
  cacheRefreshFailed: boolean;
  pendingShares: number;
  shareDialogOpen: boolean;
  onContinueShares?: () => void;
}

/** Messages shown above the columns. */
export function Banners(p: BannersProps) {
  const items: { key: string; text: string; tone: 'info' | 'warn'; action?: { label: string; run(): void } }[] = [];
  if (p.pendingShares > 0 && !p.shareDialogOpen && p.onContinueShares) {
    items.push({
      key: 'shares',
      text: `有 ${p.pendingShares} 条分享尚未处理；进程结束后可能丢失。`,
      tone: 'warn',
      action: { label: '继续处理', run: p.onContinueShares },
    });
  }
  if (p.offline) items.push({ key: 'offline', text: p.desktop ? DESKTOP_OFFLINE_BANNER : OFFLINE_BANNER, tone: 'warn' });
  if (p.cacheRefreshing) items.push({ key: 'refresh', text: CACHE_REFRESHING, tone: 'info' });
  if (p.cacheRefreshFailed && !p.offline) items.push({ key: 'refresh-failed', text: CACHE_REFRESH_FAILED, tone: 'info' });
  if (items.length === 0) return null;
  return (
    <div className="ml-banners">
      {items.map((item) => (
        <div key={item.key} className={`ml-banner is-${item.tone}`} role="status">
          <Icon name={item.tone === 'warn' ? 'alert' : 'info'} size={16} />
          <span>{item.text}</span>
          {item.action ? (
            <button type="button" className="ml-btn ml-btn-small" onClick={item.action.run}>
              {item.action.label}
            </button>
          ) : null}
        </div>
      ))}
    </div>
  );
}
