import { useCallback, useRef, useState, type ReactNode } from 'react';
import { useInfiniteQuery, useQueryClient } from '@tanstack/react-query';
import { errorMessage } from '../core/api';
import { shortDateWithWeekday, todayIso } from '../core/dates';
import { UNTITLED_TEXT } from '../core/notes';
import { Icon, Spinner } from '../ui/icons';
import { LoadMore } from '../ui/LoadMore';
import { FILTERED_TODOS_PAGE_SIZE, fetchBoardTodos, fetchFilteredTodos, memoDisplayText, todoKey, todoQueueTargets, type BoardTodoRow, type TodoPage } from '../todos';
import { isStaleWrite, refreshAfterTodoWrite, rowsOf, runTodoWrite, totalOf } from './todoData';
import { useTodoCommands } from './todoCommands';
import { todoCommandsKey } from './todoQueue';
import { dueText, todoNameText, todoPlainText, todoShownText } from './todoText';
import { usePlainTextParser } from '../content/body/usePlainTextParser';
import './todoViews.css';

export const TODOS_NEED_NETWORK = '待办列表需要联网访问。';

const nextByTotal = <T,>(pages: TodoPage<T>[]) => {
  const loaded = pages.reduce((n, p) => n + p.items.length, 0);
  const total = pages.length > 0 ? pages[pages.length - 1].total : 0;
  return loaded < total ? loaded : undefined;
};

function StateLine({ children, alert = false }: { children: ReactNode; alert?: boolean }) {
  return (
    <div className="ml-todo-state" role={alert ? 'alert' : 'status'}>
      {children}
    </div>
  );
}

export interface TodoFilterValues {
  dueDate: string | null;
  topicId: string | null;
  tagId: string | null;
}

export interface TodoResultsPanelProps {
  filter: TodoFilterValues;
  offline: boolean;
  onOpenTodo(noteId: string, taskOrder: number): void;
  /** Narrow layout: back to the drawer's calendar. */
  onAdjustFilters?: () => void;
  /** Hides the right column; absent where it cannot be hidden. */
  onClose?: () => void;
  onToggleTrash(): void;
}

/** A failed read of a todo list: its error text and "重试". */
function FailedRead({ error, retry }: { error: unknown; retry(): void }) {
  return (
    <StateLine alert>
      <span>{errorMessage(error)}</span>
      <button type="button" className="ml-btn ml-btn-small" onClick={retry}>
        重试
      </button>
    </StateLine>
  );
}

/**
 * What a todo list shows in place of its rows: the offline note, the reading
 * line, or the failed first read; null when its rows (or its empty text) show.
 */
function listState(
  offline: boolean,
  query: { isPending: boolean; isError: boolean; error: unknown; refetch(): unknown },
  empty: boolean,
): ReactNode {
  if (offline) return <p className="ml-muted ml-pad">{TODOS_NEED_NETWORK}</p>;
  if (query.isPending) return <StateLine><Spinner /> 正在整理待办…</StateLine>;
  if (query.isError && empty) return <FailedRead error={query.error} retry={() => void query.refetch()} />;
  return null;
}

/** The right column of the todo centre while a due-date, topic or tag filter is active. */
export function TodoResultsPanel({ filter, offline, onOpenTodo, onAdjustFilters, onClose, onToggleTrash }: TodoResultsPanelProps) {
  usePlainTextParser();
  const scrollRef = useRef<HTMLDivElement>(null);
  const query = useInfiniteQuery({
    queryKey: ['todos', 'sidebar', filter.dueDate ?? '', filter.topicId ?? '', filter.tagId ?? ''],
    enabled: !offline,
    initialPageParam: 0,
    queryFn: ({ pageParam }) =>
      fetchFilteredTodos({ due_date: filter.dueDate, topic_id: filter.topicId, tag_id: filter.tagId }, pageParam),
    getNextPageParam: (_last, pages) => nextByTotal(pages),
  });
  const rows = rowsOf(query.data);
  const scrollRoot = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return null;
    const style = getComputedStyle(el);
    return style.overflowY === 'auto' || style.overflowY === 'scroll' ? el : null;
  }, []);

  const state = listState(offline, query, rows.length === 0);
  let body: ReactNode;
  if (state) body = state;
  else if (rows.length === 0)
    body = (
      <div className="ml-empty">
        <strong>没有符合条件的待办</strong>
        <span>可以调整左侧的日历、主题或标签筛选。</span>
      </div>
    );
  else
    body = (
      <>
        <ul className="ml-todo-rows" aria-label="待办列表">
          {rows.map((todo) => {
            const due = dueText(todo.due_date, todo.due_time);
            return (
              <li key={todo.id}>
                <button
                  type="button"
                  className="ml-todo-row ml-todo-row-open"
                  aria-label={`打开待办：${todoNameText(todo.text)}`}
                  onClick={() => onOpenTodo(todo.note_id, todo.task_order)}
                >
                  <span className="ml-todo-line">
                    <span className="ml-todo-row-icon" aria-hidden="true">
                      <Icon name={todo.done ? 'check' : 'list'} size={15} />
                    </span>
                    <span className="ml-todo-main">
                      <strong>{todoShownText(todo.text)}</strong>
                      <small>{todo.note_title || UNTITLED_TEXT}</small>
                      {due ? <small>{due}</small> : null}
                    </span>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
        {query.isError ? (
          <FailedRead error={query.error} retry={() => void query.fetchNextPage()} />
        ) : query.hasNextPage ? (
          <LoadMore
            loading={query.isFetchingNextPage}
            onLoad={() => {
              if (!query.isFetchingNextPage) void query.fetchNextPage();
            }}
            scrollRoot={scrollRoot}
            label="加载更多待办"
          />
        ) : null}
      </>
    );

  return (
    <section className="ml-list-panel" aria-label="待办事项">
      <header className="ml-list-head">
        <div className="ml-list-title">
          <h2>待办事项</h2>
          {!offline && query.data ? <span className="ml-count">共 {totalOf(query.data)} 项</span> : null}
        </div>
        <div className="ml-list-actions">
          {onAdjustFilters ? (
            <button type="button" className="ml-btn ml-btn-small ml-btn-quiet" aria-label="返回日历和主题树调整待办筛选" onClick={onAdjustFilters}>
              <Icon name="calendar" size={14} />
              调整筛选
            </button>
          ) : null}
          {onClose ? (
            <button type="button" className="ml-icon-btn" aria-label="关闭右侧栏" title="关闭右侧栏" onClick={onClose}>
              <Icon name="sidebar" />
            </button>
          ) : null}
        </div>
      </header>
      <ul className="ml-todo-filters" aria-label="当前待办筛选条件">
        {filter.dueDate ? <li>{`截止日期：${shortDateWithWeekday(filter.dueDate)}`}</li> : null}
        {filter.topicId ? <li>已按主题筛选</li> : null}
        {filter.tagId ? <li>已按标签筛选</li> : null}
      </ul>
      <div className="ml-list-body" ref={scrollRef}>
        {body}
        <div className="ml-list-foot">
          <button type="button" className="ml-btn ml-btn-quiet" onClick={onToggleTrash}>
            <Icon name="trash" size={15} />
            回收站
          </button>
        </div>
      </div>
    </section>
  );
}

/** The instants of the local midnights that begin `day` and the day after. */
export function dayBounds(day: string): [string, string] {
  const [y, m, d] = day.split('-').map(Number);
  return [new Date(y, m - 1, d).toISOString(), new Date(y, m - 1, d + 1).toISOString()];
}

/** The line under a row of the day's todos. */
export function dayTodoLine(row: BoardTodoRow, day: string): string | null {
  const due = dueText(row.due_date, row.due_time);
  if (row.kind === 'occurrence') return due ? `已完成的循环期 · ${due}` : '已完成的循环期';
  if (row.done && row.due_date !== day) return `已于 ${shortDateWithWeekday(day)} 完成${due ? ` · ${due}` : ''}`;
  if (due) return due;
  return row.done ? '已完成' : null;
}

export interface DayTodosPanelProps {
  day: string;
  account: string;
  offline: boolean;
  desktop: boolean;
  onOpenTodo(noteId: string, taskOrder: number): void;
}

/** The todos due or completed on one day, under the day's notes. */
export function DayTodosPanel({ day, account, offline, desktop, onOpenTodo }: DayTodosPanelProps) {
  usePlainTextParser();
  const client = useQueryClient();
  const [start, end] = dayBounds(day);
  const query = useInfiniteQuery({
    queryKey: ['board', 'todos', 'day-sidebar', day, start, end],
    enabled: !offline,
    initialPageParam: 0,
    queryFn: ({ pageParam }) =>
      fetchBoardTodos({ start_date: day, end_date: day, completed_at_start: start, completed_at_end: end, limit: 50, offset: pageParam }),
    getNextPageParam: (_last, pages) => nextByTotal(pages),
  });
  const commands = useTodoCommands(desktop ? account : null).data ?? [];
  const queued = todoQueueTargets(commands).todos;
  const [notice, setNotice] = useState<{ text: string; error: boolean } | null>(null);
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());
  const rows = rowsOf(query.data);

  async function toggle(row: BoardTodoRow) {
    setRunning((s) => new Set(s).add(row.id));
    try {
      const outcome = await runTodoWrite(
        { account, offline, desktop },
        client,
        { noteId: row.note_id, blockKey: row.block_key, baseRev: row.note_rev, targetText: memoDisplayText(row.text) },
        { kind: 'toggle', done: !row.done, completionDate: todayIso() },
      );
      if (outcome.status === 'queued') {
        setNotice({ text: outcome.message, error: outcome.conflict });
        await Promise.all([client.invalidateQueries({ queryKey: ['todos'] }), client.invalidateQueries({ queryKey: todoCommandsKey(account) })]);
        return;
      }
      setNotice(outcome.published ? null : { text: '待办状态已更新；本机离线缓存暂未同步。', error: false });
      await refreshAfterTodoWrite(client, account);
    } catch (error) {
      setNotice({ text: errorMessage(error), error: true });
      if (isStaleWrite(error)) {
        await Promise.all([client.invalidateQueries({ queryKey: ['todos'] }), client.invalidateQueries({ queryKey: ['board'] })]);
      }
    } finally {
      setRunning((s) => {
        const next = new Set(s);
        next.delete(row.id);
        return next;
      });
    }
  }

  const state = listState(offline, query, rows.length === 0);
  let body: ReactNode;
  if (state) body = state;
  else if (rows.length === 0) body = <p className="ml-day-empty">这一天还没有待办。</p>;
  else
    body = (
      <>
        <ul className="ml-todo-rows" aria-label="当日待办列表">
          {rows.map((row) => {
            const plain = todoPlainText(row.text);
            const name = todoNameText(row.text);
            const line = dayTodoLine(row, day);
            const gone = row.task_order < 1;
            const busy = running.has(row.id);
            return (
              <li key={`${row.kind}:${row.id}`} className="ml-todo-row">
                {row.kind === 'occurrence' ? (
                  <span className="ml-todo-static-check" role="img" aria-label="已完成的循环待办期" title="已完成的循环待办历史记录">
                    <Icon name="restore" size={13} />
                  </span>
                ) : (
                  <button
                    type="button"
                    className={`ml-todo-row-toggle${row.done ? ' is-done' : ''}`}
                    aria-label={row.done ? `恢复待办：${plain}` : `完成待办：${plain}`}
                    aria-pressed={row.done}
                    disabled={busy || queued.has(todoKey(row.note_id, row.block_key))}
                    onClick={() => void toggle(row)}
                  >
                    {busy ? <Spinner size={12} /> : row.done ? <Icon name="check" size={13} /> : null}
                  </button>
                )}
                <button
                  type="button"
                  className="ml-todo-row-open"
                  disabled={gone}
                  aria-label={gone ? `循环待办历史：${name}，来源待办当前不可用` : `打开待办：${name}`}
                  title={gone ? '来源待办当前不可用，无法跳转到原文' : undefined}
                  onClick={() => onOpenTodo(row.note_id, row.task_order)}
                >
                  <strong>{todoShownText(row.text)}</strong>
                  {line ? <span className="ml-todo-row-line">{line}</span> : null}
                </button>
              </li>
            );
          })}
        </ul>
        {query.isError ? (
          <FailedRead error={query.error} retry={() => void query.fetchNextPage()} />
        ) : query.hasNextPage ? (
          <button
            type="button"
            className="ml-btn ml-btn-quiet ml-todo-more"
            disabled={query.isFetchingNextPage}
            onClick={() => void query.fetchNextPage()}
          >
            {query.isFetchingNextPage ? '正在加载…' : '加载更多待办'}
          </button>
        ) : null}
      </>
    );

  return (
    <section className="ml-day-todos" aria-label="待办">
      <div className="ml-section-head">
        <h3>待办</h3>
        {!offline && query.data ? <span className="ml-count">共 {totalOf(query.data)} 项</span> : null}
      </div>
      {notice ? (
        <div className={`ml-todo-notice${notice.error ? ' is-error' : ''}`} role={notice.error ? 'alert' : 'status'}>
          <span>{notice.text}</span>
        </div>
      ) : null}
      {body}
    </section>
  );
}
