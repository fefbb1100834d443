import { Icon, type IconName } from '../ui/icons';
import { LIST_HEADINGS } from '../browse/NoteListPanel';
import type { ViewMode } from './navigation';
import { useWindowDrag, WindowButtons, windowFailureText } from '../ui/WindowButtons';

interface Tab {
  view: ViewMode;
  label: string;
  icon: IconName;
}

const TABS: Tab[] = [
  { view: 'board', label: '看板', icon: 'board' },
  { view: 'todos', label: '待办', icon: 'check' },
  { view: 'search', label: '搜索', icon: 'search' },
  { view: 'recent', label: LIST_HEADINGS.recent, icon: 'clock' },
  { view: 'all', label: LIST_HEADINGS.all, icon: 'list' },
];

export interface TopBarProps {
  view: ViewMode;
  narrow: boolean;
  editorPage: boolean;
  offline: boolean;
  desktop: boolean;
  username: string;
  onTab(view: ViewMode): void;
  onOpenDrawer(): void;
  onBack(): void;
  /** The brand link was followed (a plain click): leave for `href` after the guard. */
  onHome?: (href: string) => void;
  onAccount(): void;
  onWindowError(text: string): void;
  drawerButtonRef?: React.Ref<HTMLButtonElement>;
}

function tabState(tab: Tab, offline: boolean, desktop: boolean): { disabled: boolean; title?: string } {
  if (tab.view === 'board') {
    return offline ? { disabled: true, title: '联网后才能查看看板' } : { disabled: false, title: '按日期范围汇总笔记和待办' };
  }
  if (tab.view === 'todos' && offline && !desktop) return { disabled: true, title: '待办中心需要联网' };
  return { disabled: false };
}

export function TopBar(props: TopBarProps) {
  const { narrow, editorPage, desktop } = props;
  const initial = (Array.from(props.username)[0] ?? '?').toUpperCase();

  const onWindowError = (error: unknown) => props.onWindowError(windowFailureText(error));
  const drag = useWindowDrag(onWindowError);

  return (
    <header className="ml-topbar">
      {narrow && editorPage ? (
        <button type="button" className="ml-icon-btn" aria-label="返回笔记列表" title="返回笔记列表" onClick={props.onBack}>
          <Icon name="back" />
        </button>
      ) : null}
      {narrow && !editorPage ? (
        <button
          type="button"
          ref={props.drawerButtonRef}
          className="ml-icon-btn"
          aria-label="打开日历和主题树"
          title="打开日历和主题树"
          onClick={props.onOpenDrawer}
        >
          <Icon name="menu" />
        </button>
      ) : null}
      <a
        className="ml-brand"
        href="/"
        aria-label="Mellora首页"
        onClick={(event) => {
          if (!props.onHome || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
          // Leaving the page is a navigation like any other: the unsaved-changes guard first.
          event.preventDefault();
          props.onHome(event.currentTarget.href);
        }}
      >
        <span className="ml-brand-mark" aria-hidden="true" />
        <span className="ml-brand-name">Mellora</span>
      </a>
      {desktop ? <div className="ml-drag-region" data-mellora-drag-region="" onMouseDown={drag} aria-hidden="true" /> : <div className="ml-topbar-space" />}
      <nav className="ml-tabs" aria-label="笔记视图">
        {TABS.map((tab) => {
          const { disabled, title } = tabState(tab, props.offline, desktop);
          const current = props.view === tab.view;
          return (
            <button
              key={tab.view}
              type="button"
              className={`ml-tab${current ? ' is-current' : ''}`}
              aria-pressed={current}
              aria-label={narrow ? tab.label : undefined}
              disabled={disabled}
              title={title ?? (narrow ? tab.label : undefined)}
              onClick={() => props.onTab(tab.view)}
            >
              <Icon name={tab.icon} size={16} />
              {narrow ? null : <span>{tab.label}</span>}
            </button>
          );
        })}
      </nav>
      <button
        type="button"
        className="ml-account"
        aria-label={`账户设置：${props.username}`}
        title={`账户设置：${props.username}`}
        onClick={props.onAccount}
      >
        <span className="ml-avatar" aria-hidden="true">
          {initial}
        </span>
        {narrow ? null : <span className="ml-account-name">{props.username}</span>}
      </button>
      {desktop ? <WindowButtons onError={onWindowError} /> : null}
    </header>
  );
}
