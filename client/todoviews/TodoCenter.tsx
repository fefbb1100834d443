import { useCallback, useMemo, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { errorMessage } from '../core/api';
import { todayIso } from '../core/dates';
import { Icon, Spinner } from '../ui/icons';
import type { OccurrenceListItem, TodoCommandPayload, TodoListItem } from '../todos';
import {
  COMPLETED_PREVIEW,
  TODO_GROUP_ORDER,
  groupTodos,
  isCollapsibleGroup,
  mergeCompletedTodoEntries,
  todoGroupTitle,
  type TodoDateMode,
  type TodoGroupId,
} from '../todos/grouping';
import { scheduleFormValues, type ScheduleFormValues } from '../todos/scheduleForm';
import { readMemo } from '../todos';
import { QuickAddForm } from './QuickAddForm';
import { OccurrenceCard, TodoCard, type CardWriteResult, type TodoCardActions, type WriteKind } from './TodoCards';
import {
  isStaleWrite,
  refreshAfterStaleWrite,
  refreshAfterTodoWrite,
  rowsOf,
  runTodoCreate,
  runTodoWrite,
  todoTargetText,
  totalOf,
  useCompletedTodos,
  useOpenTodos,
  useTodoHistory,
  type TodoSourceMode,
  type TodoWriteTarget,
} from './todoData';
import { useTodoCommands } from './todoCommands';
import { replayTodoQueue } from './todoQueue';
import './todoViews.css';

const UNPUBLISHED: Partial<Record<WriteKind, string>> = {
  completion: '待办状态已更新；本机离线缓存暂未同步。',
  delete: '待办已删除；本机离线缓存暂未同步。',
  reopen: '循环期已重新加入待办；本机离线缓存暂未同步。',
  schedule: '待办排期已更新；本机离线缓存暂未同步。',
};

export interface TodoCenterProps {
  account: string;
  offline: boolean;
  desktop: boolean;
  narrow: boolean;
  dateMode: TodoDateMode;
  /** Opens the todo's note and brings its task item into view. */
  onOpenTodo(noteId: string, taskOrder: number): void;
}

interface Notice {
  text: string;
  error: boolean;
}

const NOTHING_RUNS: ReadonlySet<WriteKind> = new Set();

const NOT_DONE: CardWriteResult = { done: false, queued: false, stale: false, rev: null };

/** The todo centre: every todo of the account, grouped by urgency, with quick add and settings. */
export function TodoCenter({ account, offline, desktop, narrow, dateMode, onOpenTodo }: TodoCenterProps) {
  const client = useQueryClient();
  const mode: TodoSourceMode = useMemo(() => ({ account, offline, desktop }), [account, offline, desktop]);
  const open = useOpenTodos(mode);
  const completed = useCompletedTodos(mode);
  const history = useTodoHistory(mode);
  const commands = useTodoCommands(desktop ? account : null).data ?? [];
  const [quickAddOpen, setQuickAddOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [panel, setPanel] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<TodoGroupId>>(new Set());
  const [completedExpanded, setCompletedExpanded] = useState(false);
  const [running, setRunning] = useState<ReadonlyMap<string, ReadonlySet<WriteKind>>>(new Map());
  const [syncing, setSyncing] = useState(false);
  const today = todayIso();
  const writesOff = offline && !desktop;

  const mark = useCallback((noteId: string, kind: WriteKind, on: boolean) => {
    setRunning((current) => {
      const next = new Map(current);
      const kinds = new Set(next.get(noteId) ?? []);
      if (on) kinds.add(kind);
      else kinds.delete(kind);
      if (kinds.size > 0) next.set(noteId, kinds);
      else next.delete(noteId);
      return next;
    });
  }, []);

  const write = useCallback(
    async (target: TodoWriteTarget, payload: TodoCommandPayload, kind: WriteKind): Promise<CardWriteResult> => {
      mark(target.noteId, kind, true);
      try {
        const outcome = await runTodoWrite(mode, client, target, payload);
        if (outcome.status === 'queued') {
          setNotice({ text: outcome.message, error: outcome.conflict });
          await refreshAfterTodoWrite(client, account);
          return { ...NOT_DONE, queued: true };
        }
        const unpublished = outcome.published ? null : UNPUBLISHED[kind];
        setNotice(unpublished ? { text: unpublished, error: false } : null);
        await refreshAfterTodoWrite(client, account);
        return { ...NOT_DONE, done: true, rev: outcome.response?.note?.rev ?? null };
      } catch (error) {
        setNotice({ text: errorMessage(error), error: true });
        if (isStaleWrite(error)) {
          await refreshAfterStaleWrite(client, kind === 'reopen' ? ['todo-history'] : []);
          return { ...NOT_DONE, stale: true };
        }
        return NOT_DONE;
      } finally {
        mark(target.noteId, kind, false);
      }
    },
    [mode, client, account, mark],
  );

  const actions: TodoCardActions = useMemo(() => {
    const target = (todo: TodoListItem, baseRev = todo.note_rev): TodoWriteTarget => ({
      noteId: todo.note_id,
      blockKey: todo.block_key,
      baseRev,
      targetText: todoTargetText(todo),
    });
    return {
      toggleDone: (todo) => write(target(todo), { kind: 'toggle', done: !todo.done, completionDate: todayIso() }, 'completion'),
      pin: (todo, rev) => write(target(todo, rev), { kind: 'pin', pinned: todo.priority !== 1 }, 'pin'),
      schedule: (todo, form: ScheduleFormValues, rev, clear) => {
        const v = clear
          ? { due_date: null, due_time: null, recurrence_frequency: null, recurrence_interval: null, recurrence_weekday: null, recurrence_day_of_month: null }
          : scheduleFormValues(form);
        return write(
          target(todo, rev),
          {
            kind: 'schedule',
            dueDate: v.due_date,
            dueTime: v.due_time,
            recurrenceFrequency: v.recurrence_frequency,
            recurrenceInterval: v.recurrence_interval,
            recurrenceWeekday: v.recurrence_weekday,
            recurrenceDayOfMonth: v.recurrence_day_of_month,
            memo: clear ? readMemo(todo.text) : form.memo,
          },
          'schedule',
        );
      },
      remove: (todo, rev) => write(target(todo, rev), { kind: 'delete' }, 'delete'),
      reopen: (period: OccurrenceListItem) =>
        write(
          { noteId: period.note_id, blockKey: period.block_key, baseRev: period.note_rev, targetText: period.text },
          { kind: 'reopen', occurrenceId: period.id },
          'reopen',
        ),
      openNote: onOpenTodo,
    };
  }, [write, onOpenTodo]);

  const openRows = rowsOf(open.data);
  const openTotal = totalOf(open.data);
  const groups = groupTodos(openRows, today, dateMode);
  const doneRows = rowsOf(completed.data);
  const periods = rowsOf(history.data);
  const completedCount = totalOf(completed.data) + totalOf(history.data);
  const entries = mergeCompletedTodoEntries(doneRows, periods);
  const shownEntries = completedExpanded ? entries : entries.slice(0, COMPLETED_PREVIEW);
  const completedMore = Boolean(completed.hasNextPage || history.hasNextPage);
  const completedLoadingMore = completed.isFetchingNextPage || history.isFetchingNextPage;
  const listsSettled = open.isSuccess && completed.isSuccess && history.isSuccess;
  const nothingAtAll = listsSettled && openTotal === 0 && completedCount === 0;
  const conflicts = commands.filter((c) => c.status === 'conflict').length;

  const loadMoreCompleted = () => {
    if (completed.hasNextPage && !completed.isFetchingNextPage) void completed.fetchNextPage();
    if (history.hasNextPage && !history.isFetchingNextPage) void history.fetchNextPage();
  };

  async function syncQueue() {
    setSyncing(true);
    try {
      const result = await replayTodoQueue(account, null, client);
      const text = result.message || (result.conflicts > 0 ? `${result.synced} 条待办操作已同步，${result.conflicts} 条需要处理。` : null);
      setNotice(text ? { text, error: false } : null);
      await refreshAfterTodoWrite(client, account);
    } catch (error) {
      setNotice({ text: errorMessage(error), error: true });
    } finally {
      setSyncing(false);
    }
  }

  const runningOf = (noteId: string) => running.get(noteId) ?? NOTHING_RUNS;
  const togglePanel = useCallback((key: string) => setPanel((p) => (p === key ? null : key)), []);
  const closePanel = useCallback((key: string) => setPanel((p) => (p === key ? null : p)), []);

  const renderTodo = (todo: TodoListItem) => {
    const key = `todo:${todo.id}`;
    return (
      <TodoCard
        key={key}
        todo={todo}
        panelOpen={panel === key}
        onTogglePanel={togglePanel}
        onClosePanel={closePanel}
        writesOff={writesOff}
        running={runningOf(todo.note_id)}
        actions={actions}
      />
    );
  };

  return (
    <section className="ml-todo-center" aria-label="待办事项">
      <header className="ml-todo-head">
        <h2>待办事项</h2>
        <span className="ml-todo-badge" aria-label={`共 ${openTotal} 项未完成待办`}>
          {openTotal} 项
        </span>
        <button
          type="button"
          className="ml-btn ml-btn-small ml-btn-primary"
          disabled={offline || creating}
          title={offline ? '联网后可新增待办' : undefined}
          aria-expanded={quickAddOpen}
          onClick={() => setQuickAddOpen((v) => !v)}
        >
          <Icon name="plus" size={14} />
          {narrow ? '新增' : '新增待办'}
        </button>
      </header>

      {quickAddOpen ? (
        <QuickAddForm
          offline={offline}
          create={(request) => runTodoCreate(account, client, request)}
          onRunning={setCreating}
          onCreated={() => {
            setQuickAddOpen(false);
            void refreshAfterTodoWrite(client, account);
          }}
          onClose={() => setQuickAddOpen(false)}
        />
      ) : null}

      {desktop && commands.length > 0 ? (
        <div className="ml-todo-banner">
          <Icon name="alert" size={15} />
          <span>
            {conflicts > 0
              ? `${conflicts} 条待办操作冲突，已保留且暂停后续同笔记操作。`
              : `${commands.length} 条待办操作保存在本机队列。`}
          </span>
          <button type="button" className="ml-btn ml-btn-small" disabled={offline || syncing} onClick={() => void syncQueue()}>
            {syncing ? <Spinner size={13} /> : null}
            立即同步
          </button>
        </div>
      ) : null}

      {notice ? (
        <div className={`ml-todo-notice${notice.error ? ' is-error' : ''}`} role={notice.error ? 'alert' : 'status'}>
          <span>{notice.text}</span>
          <button type="button" className="ml-icon-btn" aria-label="关闭提示" onClick={() => setNotice(null)}>
            ×
          </button>
        </div>
      ) : null}

      {open.isPending && open.fetchStatus !== 'idle' ? (
        <p className="ml-todo-state" role="status">
          <Spinner /> 正在汇总待办…
        </p>
      ) : open.isError && openRows.length === 0 ? (
        <div className="ml-todo-state" role="alert">
          <span>{errorMessage(open.error)}</span>
          <button type="button" className="ml-btn ml-btn-small" onClick={() => void open.refetch()}>
            重试
          </button>
        </div>
      ) : nothingAtAll ? (
        <div className="ml-todo-empty">
          <strong>还没有待办</strong>
          <span>点击标题旁的“新增待办”，或从笔记正文添加任务列表。</span>
        </div>
      ) : (
        <>
          {open.isSuccess && openTotal === 0 ? (
            <div className="ml-todo-empty">
              <strong>没有未完成待办</strong>
              <span>已完成事项保留在下方，可展开查看更早记录。</span>
            </div>
          ) : null}
          {TODO_GROUP_ORDER.filter((id) => id !== 'completed').map((id) => {
            const rows = groups.get(id)!;
            if (rows.length === 0) return null;
            const title = todoGroupTitle(id, dateMode);
            const folded = collapsed.has(id);
            return (
              <section key={id} className={`ml-todo-group is-${id}`} aria-label={title}>
                <div className="ml-todo-group-head">
                  <h3>{title}</h3>
                  <span className="ml-count">{rows.length}</span>
                  {isCollapsibleGroup(id) ? (
                    <button
                      type="button"
                      className="ml-btn ml-btn-small ml-btn-quiet"
                      aria-expanded={!folded}
                      onClick={() =>
                        setCollapsed((c) => {
                          const next = new Set(c);
                          if (folded) next.delete(id);
                          else next.add(id);
                          return next;
                        })
                      }
                    >
                      {folded ? '展开' : '折叠'}
                    </button>
                  ) : null}
                </div>
                {folded ? null : <ul className="ml-todo-list">{rows.map(renderTodo)}</ul>}
              </section>
            );
          })}
          {open.hasNextPage ? (
            <button type="button" className="ml-btn ml-btn-quiet ml-todo-more" disabled={open.isFetchingNextPage} onClick={() => void open.fetchNextPage()}>
              {open.isFetchingNextPage ? <Spinner size={14} /> : null}
              加载更多待办
            </button>
          ) : null}
          {open.isError && openRows.length > 0 ? (
            <div className="ml-todo-state" role="alert">
              <span>{errorMessage(open.error)}</span>
              <button type="button" className="ml-btn ml-btn-small" onClick={() => void open.fetchNextPage()}>
                重试
              </button>
            </div>
          ) : null}

          <CompletedSection
            title={todoGroupTitle('completed', dateMode)}
            count={completedCount}
            collapsed={collapsed.has('completed')}
            onToggleCollapsed={() =>
              setCollapsed((c) => {
                const next = new Set(c);
                if (next.has('completed')) next.delete('completed');
                else next.add('completed');
                return next;
              })
            }
          >
            {shownEntries.length > 0 ? (
              <ul className="ml-todo-list">
                {shownEntries.map((entry) => {
                  if (entry.kind === 'todo') return renderTodo(entry.item);
                  const key = `occurrence:${entry.item.id}`;
                  return (
                    <OccurrenceCard
                      key={key}
                      period={entry.item}
                      panelOpen={panel === key}
                      onTogglePanel={() => togglePanel(key)}
                      onClosePanel={() => setPanel((p) => (p === key ? null : p))}
                      writesOff={writesOff}
                      reopening={runningOf(entry.item.note_id).has('reopen')}
                      actions={actions}
                    />
                  );
                })}
              </ul>
            ) : null}
            {(completed.isPending && completed.fetchStatus !== 'idle') || (history.isPending && history.fetchStatus !== 'idle') ? (
              <p className="ml-todo-state" role="status">
                <Spinner /> 正在整理已完成记录…
              </p>
            ) : null}
            {completed.isError ? (
              <div className="ml-todo-state" role="alert">
                <span>{errorMessage(completed.error)}</span>
                <button type="button" className="ml-btn ml-btn-small" onClick={() => void completed.refetch()}>
                  重试
                </button>
              </div>
            ) : null}
            {history.isError ? (
              <div className="ml-todo-state" role="alert">
                <span>{`循环完成记录：${errorMessage(history.error)}`}</span>
                <button type="button" className="ml-btn ml-btn-small" onClick={() => void history.refetch()}>
                  重试
                </button>
              </div>
            ) : null}
            <div className="ml-todo-completed-actions">
              {!completedExpanded && completedCount > COMPLETED_PREVIEW ? (
                <button
                  type="button"
                  className="ml-btn ml-btn-small ml-btn-quiet"
                  onClick={() => {
                    setCompletedExpanded(true);
                    loadMoreCompleted();
                  }}
                >
                  {`展开其余 ${completedCount - COMPLETED_PREVIEW} 条`}
                </button>
              ) : null}
              {completedExpanded && completedMore ? (
                <button type="button" className="ml-btn ml-btn-small ml-btn-quiet" disabled={completedLoadingMore} onClick={loadMoreCompleted}>
                  {completedLoadingMore ? '正在加载完成记录…' : '加载更多完成记录'}
                </button>
              ) : null}
              {completedExpanded ? (
                <button type="button" className="ml-btn ml-btn-small ml-btn-quiet" onClick={() => setCompletedExpanded(false)}>
                  收起较早记录
                </button>
              ) : null}
            </div>
          </CompletedSection>
        </>
      )}
    </section>
  );
}

function CompletedSection({
  title,
  count,
  collapsed,
  onToggleCollapsed,
  children,
}: {
  title: string;
  count: number;
  collapsed: boolean;
  onToggleCollapsed(): void;
  children: React.ReactNode;
}) {
  if (count === 0) return null;
  return (
    <section className="ml-todo-group is-completed" aria-label={title}>
      <div className="ml-todo-group-head">
        <h3>{title}</h3>
        <span className="ml-count">{count}</span>
        <button type="button" className="ml-btn ml-btn-small ml-btn-quiet" aria-expanded={!collapsed} onClick={onToggleCollapsed}>
          {collapsed ? '展开' : '折叠'}
        </button>
      </div>
      {collapsed ? null : children}
    </section>
  );
}
