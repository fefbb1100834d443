import { useCallback, type ReactNode, type RefObject } from 'react';
import { errorMessage } from '../core/api';
import { longDayHeading, type IsoDate } from '../core/dates';
import { withWeekdayBreak } from '../ui/weekdayBreak';
import { Icon, Spinner } from '../ui/icons';
import { LoadMore } from '../ui/LoadMore';
import {
  rowsOfPages,
  useAllList,
  useDayOrTrashList,
  useRecentList,
  useSearchList,
  type ListRow,
  type ListView,
} from './listQueries';
import { NoteRow } from './NoteRow';
import { SearchForm } from './SearchForm';
import { hasSearchCriterion, type SearchFields } from './searchCriteria';

export interface NoteListPanelProps {
  account: string | null;
  view: ListView;
  selectedDate: IsoDate;
  search: SearchFields;
  activeNoteId: string | null;
  /** The element that scrolls the list (for paging and scroll restoration). */
  scrollRef: RefObject<HTMLDivElement | null>;
  onOpen(row: ListRow, view: ListView): void;
  onNewNote(): void;
  onToggleTrash(): void;
  /** Hides the column; absent where the column cannot be hidden. */
  onClose?: () => void;
  onSearchDraft(text: string): void;
  onSearchDates(change: { start?: string; end?: string }): void;
  onSubmitSearch(): void;
  onClearSearch(): void;
  /** The day's todo panel, shown under the day's notes. */
  dayTodos?: ReactNode;
}

/** The list headings; the top bar's tabs carry the same words. */
export const LIST_HEADINGS: Record<Exclude<ListView, 'day'>, string> = {
  trash: '回收站',
  search: '搜索笔记',
  recent: '最近修改',
  all: '全部笔记',
};

const EMPTY: Record<ListView, [string, string]> = {
  day: ['', ''],
  trash: ['回收站还是空的', '移入回收站的笔记会保留 30 天'],
  search: ['没有找到匹配的笔记', '搜索会同时匹配标题和 Markdown 正文'],
  recent: ['还没有修改记录', '最近保存的笔记会显示在这里'],
  all: ['还没有笔记', '新建的笔记会显示在这里'],
};

interface ListState {
  rows: ListRow[];
  loading: boolean;
  error: unknown;
  refetch(): void;
  hasMore: boolean;
  loadingMore: boolean;
  loadMore(): void;
  count: number | null;
}

function useListState(props: NoteListPanelProps): ListState {
  const { account, view, selectedDate, search } = props;
  const dayOrTrash = useDayOrTrashList(account, view, selectedDate);
  const searchList = useSearchList(account, view === 'search', search);
  const recent = useRecentList(account, view === 'recent');
  const all = useAllList(account, view === 'all');

  if (view === 'day' || view === 'trash') {
    const rows = dayOrTrash.data ?? [];
    return {
      rows,
      loading: dayOrTrash.isPending && dayOrTrash.fetchStatus !== 'idle',
      error: dayOrTrash.error,
      refetch: () => void dayOrTrash.refetch(),
      hasMore: false,
      loadingMore: false,
      loadMore: () => undefined,
      count: dayOrTrash.data && !dayOrTrash.error ? rows.length : null,
    };
  }
  const q = view === 'search' ? searchList : view === 'recent' ? recent : all;
  const rows =
    view === 'search'
      ? rowsOfPages(searchList.data, (p) => p.items)
      : view === 'recent'
        ? rowsOfPages(recent.data, (p) => p)
        : rowsOfPages(all.data, (p) => p.items);
  const first =
    view === 'search' ? searchList.data?.pages[0] : view === 'all' ? all.data?.pages[0] : undefined;
  return {
    rows,
    loading: q.isPending && q.fetchStatus !== 'idle',
    error: q.error,
    refetch: () => void q.refetch(),
    hasMore: Boolean(q.hasNextPage),
    loadingMore: q.isFetchingNextPage,
    loadMore: () => {
      if (!q.isFetchingNextPage) void q.fetchNextPage();
    },
    count: first ? first.total : null,
  };
}

/** The note list of the current view: heading, rows, paging and states. */
export function NoteListPanel(props: NoteListPanelProps) {
  const { view, search, scrollRef } = props;
  const list = useListState(props);
  const scrollRoot = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return null;
    const style = getComputedStyle(el);
    return style.overflowY === 'auto' || style.overflowY === 'scroll' ? el : null;
  }, [scrollRef]);

  const heading = view === 'day' ? longDayHeading(props.selectedDate) : LIST_HEADINGS[view];
  const idle = view === 'search' && !hasSearchCriterion(search);
  const errorText = list.error ? errorMessage(list.error) : null;

  let body: ReactNode;
  if (idle) {
    body = <EmptyState line="输入关键词、选择分类或设置笔记日期" hint="搜索会同时匹配标题和 Markdown 正文" />;
  } else if (list.loading) {
    body = (
      <div className="ml-list-loading" role="status">
        <Spinner /> 正在整理记录…
      </div>
    );
  } else if (errorText && list.rows.length === 0) {
    body = <ErrorBlock text={errorText} onRetry={list.refetch} />;
  } else {
    body = (
      <>
        {view === 'day' ? (
          <div className="ml-section-head">
            <h3>笔记</h3>
            {list.count !== null ? <span className="ml-count">共 {list.count} 篇</span> : null}
          </div>
        ) : null}
        {list.rows.length === 0 ? (
          view === 'day' ? (
            <p className="ml-day-empty">这一天还没有笔记。</p>
          ) : (
            <EmptyState line={EMPTY[view][0]} hint={EMPTY[view][1]} />
          )
        ) : (
          <ul className="ml-rows">
            {list.rows.map((row) => (
              <NoteRow
                key={row.id}
                row={row}
                view={view}
                active={row.id === props.activeNoteId}
                query={view === 'search' ? search.submittedSearch : ''}
                onOpen={(r) => props.onOpen(r, view)}
              />
            ))}
          </ul>
        )}
        {errorText ? <ErrorBlock text={errorText} onRetry={list.refetch} /> : null}
        {!errorText && list.hasMore ? (
          <LoadMore loading={list.loadingMore} onLoad={list.loadMore} scrollRoot={scrollRoot} />
        ) : null}
        {view === 'day' ? props.dayTodos : null}
      </>
    );
  }

  return (
    <section className="ml-list-panel" aria-label={heading}>
      <header className="ml-list-head">
        <div className="ml-list-title">
          <h2>{withWeekdayBreak(heading)}</h2>
          {view === 'search' && list.count !== null && !idle ? (
            <span className="ml-count">找到 {list.count} 篇</span>
          ) : null}
          {view === 'all' && list.count !== null ? <span className="ml-count">共 {list.count} 篇</span> : null}
        </div>
        <div className="ml-list-actions">
          {view !== 'trash' ? (
            <button type="button" className="ml-btn ml-btn-small ml-btn-primary" aria-label="新建笔记" onClick={props.onNewNote}>
              <Icon name="plus" size={14} />
              新建
            </button>
          ) : null}
          {props.onClose ? (
            <button type="button" className="ml-icon-btn" aria-label="关闭右侧栏" title="关闭右侧栏" onClick={props.onClose}>
              <Icon name="sidebar" />
            </button>
          ) : null}
        </div>
      </header>
      {view === 'search' ? (
        <SearchForm
          fields={search}
          onDraft={props.onSearchDraft}
          onDates={props.onSearchDates}
          onSubmit={props.onSubmitSearch}
          onClear={props.onClearSearch}
        />
      ) : null}
      <div className="ml-list-body" ref={scrollRef}>
        {body}
        <div className="ml-list-foot">
          <button type="button" className="ml-btn ml-btn-quiet" onClick={props.onToggleTrash}>
            <Icon name={view === 'trash' ? 'calendar' : 'trash'} size={15} />
            {view === 'trash' ? '返回日历笔记' : '回收站'}
          </button>
        </div>
      </div>
    </section>
  );
}

function EmptyState({ line, hint }: { line: string; hint: string }) {
  return (
    <div className="ml-empty">
      <strong>{line}</strong>
      <span>{hint}</span>
    </div>
  );
}

function ErrorBlock({ text, onRetry }: { text: string; onRetry(): void }) {
  return (
    <div className="ml-list-error" role="alert">
      <span>{text}</span>
      <button type="button" className="ml-btn ml-btn-small" onClick={onRetry}>
        重试
      </button>
    </div>
  );
}
