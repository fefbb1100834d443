import { useInfiniteQuery, useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useId, useMemo, useState, type CSSProperties } from 'react';
import { ApiError, errorMessage } from '../core/api';
import { isIsoDate, todayIso, toIsoDate } from '../core/dates';
import { TODO_NOTE_WRITE_KEY } from '../core/session';
import { markdownPlainText } from '../content/body/plainText';
import { cacheNoteAndPublish } from '../offline';
import { directTodoWrite, fetchBoardTodos, setTodoDone, todoKey, type BoardTodoPage, type BoardTodoRow } from '../todos';
import { Icon, Spinner } from '../ui/icons';
import {
  BOARD_NOTES_PAGE,
  BOARD_TODOS_PAGE,
  boardActivityKey,
  boardNotesKey,
  boardTodosKey,
  fetchBoardActivity,
  fetchBoardNotes,
  type BoardNotePage,
} from './boardApi';
import {
  bucketAccessibleLabel,
  bucketTooltip,
  buildBuckets,
  countsText,
  isRangeDraftValid,
  isValidRange,
  selectedBucket,
  selectedRangeOf,
  shiftMonth,
  shortWeekday,
  stripLayout,
  toggleBucket,
  type BoardRange,
  type BucketSelection,
} from './boardBuckets';
import './board.css';

/** What a queued completion came to (desktop shell). */
export interface QueuedCompletion {
  kind: 'synced' | 'queued' | 'conflict' | 'failed';
  message?: string | null;
}

export interface BoardPanelProps {
  account: string;
  offline: boolean;
  /** The Android shell shows up to 10 buckets at once instead of 4. */
  android?: boolean;
  draftRange: BoardRange;
  appliedRange: BoardRange;
  onDraftChange(range: BoardRange): void;
  /** Applies the range (and makes it the draft). */
  onApply(range: BoardRange): void;
  onOpenNote(id: string): void;
  onOpenTodoNote(noteId: string, taskOrder: number): void;
  /**
   * Desktop shell: queues the completion as a todo command (try it now when
   * online). Absent elsewhere: the completion goes straight to the service.
   */
  queueCompletion?: (row: BoardTodoRow, tryNow: boolean) => Promise<QueuedCompletion>;
  /** Todo keys (todoKey) with a queued command, whose completion waits. */
  queuedTargets?: ReadonlySet<string>;
}

const INVALID_RANGE_TEXT = '请填写有效日期范围，开始日期不能晚于结束日期。';
const SUCCESS_KEYS = [['todos'], ['todo-history'], ['calendar'], ['notes'], ['search'], ['recent'], ['board']];

function dateWithWeekday(iso: string): string {
  return `${iso}${shortWeekday(iso)}`;
}

/** The day a todo row is shown under: due date, else completion day, else the note's day. */
export function shownTodoDate(row: BoardTodoRow): string | null {
  if (row.due_date) return row.due_date;
  if (row.done && row.completed_at) {
    const d = new Date(row.completed_at);
    if (!Number.isNaN(d.getTime())) return toIsoDate(d);
  }
  return row.note_date || null;
}

export function todoRowText(row: Pick<BoardTodoRow, 'text'>): string {
  return markdownPlainText(row.text ?? '') || '（空白待办）';
}

function markStale(client: QueryClient, keys: readonly (readonly unknown[])[]) {
  return Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey: [...queryKey] })));
}

/** The board ("看板"): range form, activity strip, and the notes and todos of the range or the picked bucket. */
export function BoardPanel(props: BoardPanelProps) {
  const { account, offline, draftRange, appliedRange } = props;
  const client = useQueryClient();
  const headingId = useId();
  const [selection, setSelection] = useState<BucketSelection | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const draftValid = isRangeDraftValid(draftRange);
  const appliedValid = isValidRange(appliedRange);
  const enabled = !offline && appliedValid;

  const activity = useQuery({
    queryKey: boardActivityKey(account, appliedRange),
    queryFn: () => fetchBoardActivity(appliedRange),
    enabled,
  });
  const buckets = useMemo(() => buildBuckets(appliedRange, activity.data ?? []), [appliedRange, activity.data]);
  const picked = selectedBucket(selection, appliedRange, buckets);
  const selected = useMemo(() => (picked ? [selectedRangeOf(picked)] : []), [picked?.start, picked?.end]);
  const layout = stripLayout(buckets, props.android ?? false);

  const notes = useInfiniteQuery({
    queryKey: boardNotesKey(account, appliedRange, selected),
    queryFn: ({ pageParam }) => fetchBoardNotes(appliedRange, selected, pageParam),
    initialPageParam: 0,
    getNextPageParam: (_last: BoardNotePage, pages: BoardNotePage[]) => {
      const loaded = pages.reduce((n, p) => n + p.items.length, 0);
      return loaded < (pages[0]?.total ?? 0) && _last.items.length > 0 ? loaded : undefined;
    },
    enabled,
  });
  const todos = useInfiniteQuery({
    queryKey: boardTodosKey(account, appliedRange, selected),
    queryFn: ({ pageParam }) =>
      fetchBoardTodos({
        start_date: appliedRange.start,
        end_date: appliedRange.end,
        selected_range: selected,
        limit: BOARD_TODOS_PAGE,
        offset: pageParam,
      }),
    initialPageParam: 0,
    getNextPageParam: (_last: BoardTodoPage, pages: BoardTodoPage[]) => {
      const loaded = pages.reduce((n, p) => n + p.items.length, 0);
      return loaded < (pages[0]?.total ?? 0) && _last.items.length > 0 ? loaded : undefined;
    },
    enabled,
  });

  const complete = useMutation({
    mutationKey: TODO_NOTE_WRITE_KEY,
    mutationFn: async (row: BoardTodoRow): Promise<QueuedCompletion> => {
      if (props.queueCompletion) return props.queueCompletion(row, !offline);
      await directTodoWrite(
        account,
        () => setTodoDone({ noteId: row.note_id, blockKey: row.block_key, expectedSourceRev: row.note_rev }, true, todayIso()),
        cacheNoteAndPublish,
      );
      return { kind: 'synced' };
    },
    onSuccess: async (outcome) => {
      const commands = ['offline-todo-commands', account];
      if (outcome.kind === 'synced') {
        setNotice(null);
        await markStale(client, [...SUCCESS_KEYS, commands]);
      } else {
        setNotice(outcome.message ?? null);
        await markStale(client, [['todos'], commands]);
      }
    },
    onError: async (error) => {
      setNotice(errorMessage(error));
      if (error instanceof ApiError && error.status === 409) await markStale(client, [['todos'], ['board']]);
    },
  });
  const completingNote = complete.isPending ? complete.variables?.note_id ?? null : null;

  const apply = (range: BoardRange) => {
    setSelection(null);
    props.onApply(range);
  };
  const shift = (delta: -1 | 1) => {
    const range = shiftMonth(draftRange.start, appliedRange.start, todayIso(), delta);
    props.onDraftChange(range);
    if (!offline) apply(range);
  };

  const noteRows = notes.data?.pages.flatMap((p) => p.items) ?? [];
  const noteTotal = notes.data?.pages[0]?.total;
  const todoRows = todos.data?.pages.flatMap((p) => p.items) ?? [];
  const firstTodoPage = todos.data?.pages[0];
  const today = todayIso();
  const stripStyle = {
    '--ml-board-count': layout.count,
    '--ml-board-visible': layout.visible,
    '--ml-board-widest': layout.widestUnits,
  } as CSSProperties;

  return (
    <section className="ml-board" aria-labelledby={headingId}>
      <form
        className="ml-card ml-board-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (draftValid && !offline) apply({ ...draftRange });
        }}
      >
        <h2 id={headingId} className="ml-card-title">
          看板
        </h2>
        <div className="ml-board-range">
          <input
            type="date"
            aria-label="看板开始日期"
            value={draftRange.start}
            onChange={(e) => props.onDraftChange({ ...draftRange, start: e.target.value })}
          />
          <span aria-hidden="true">至</span>
          <input
            type="date"
            aria-label="看板结束日期"
            value={draftRange.end}
            onChange={(e) => props.onDraftChange({ ...draftRange, end: e.target.value })}
          />
        </div>
        <div className="ml-board-months" role="group" aria-label="按月调整看板日期范围">
          <button type="button" className="ml-btn ml-btn-small ml-btn-quiet" onClick={() => shift(-1)}>
            <Icon name="chevronLeft" size={14} />
            上月
          </button>
          <button type="button" className="ml-btn ml-btn-small ml-btn-quiet" onClick={() => shift(1)}>
            下月
            <Icon name="chevronRight" size={14} />
          </button>
        </div>
        <button type="submit" className="ml-btn ml-btn-primary ml-btn-small" disabled={!draftValid || offline}>
          查询
        </button>
        {!draftValid ? (
          <p className="ml-board-alert" role="alert">
            {INVALID_RANGE_TEXT}
          </p>
        ) : null}
      </form>

      {offline ? (
        <p className="ml-card ml-board-offline">看板需要联网后读取完整笔记和待办数据。</p>
      ) : (
        <>
          <div className="ml-card ml-board-strip-card">
            {activity.isPending && appliedValid ? (
              <p className="ml-muted ml-board-state">
                <Spinner size={14} /> 正在统计日期热度…
              </p>
            ) : activity.error ? (
              <p className="ml-board-state is-error" role="alert">
                {errorMessage(activity.error)}
                <button type="button" className="ml-btn ml-btn-small" onClick={() => void activity.refetch()}>
                  重试
                </button>
              </p>
            ) : null}
            <ol
              className={`ml-board-strip${buckets.length > 4 ? ' is-scrolling' : ''}`}
              aria-label="日期活动热度，计数顺序为笔记数/待办数"
              style={stripStyle}
            >
              {buckets.map((b) => {
                const pressed = picked?.key === b.key;
                return (
                  <li key={b.key}>
                    <button
                      type="button"
                      className={`ml-bucket heat-${b.intensity}${pressed ? ' is-selected' : ''}`}
                      aria-pressed={pressed}
                      aria-label={bucketAccessibleLabel(b)}
                      title={bucketTooltip(b)}
                      onClick={() => setSelection((s) => toggleBucket(s, appliedRange, b.key))}
                    >
                      <span className="ml-bucket-label">{b.label}</span>
                      <span className="ml-bucket-compact">{b.compactLabel}</span>
                      {b.weekday ? <span className="ml-bucket-weekday">{b.weekday}</span> : null}
                      <span className="ml-bucket-counts">{countsText(b)}</span>
                    </button>
                  </li>
                );
              })}
            </ol>
          </div>

          <div className="ml-board-columns">
            <section className="ml-card ml-board-column" aria-label="笔记">
              <header className="ml-board-column-head">
                <h3>笔记</h3>
                <span className="ml-muted">{noteTotal === undefined ? '' : `${noteTotal} 篇`}</span>
              </header>
              {notes.isPending && enabled ? (
                <p className="ml-muted ml-board-state">正在加载笔记…</p>
              ) : notes.error && noteRows.length === 0 ? (
                <p className="ml-board-state is-error" role="alert">
                  {errorMessage(notes.error)}
                  <button type="button" className="ml-btn ml-btn-small" onClick={() => void notes.refetch()}>
                    重试
                  </button>
                </p>
              ) : noteRows.length === 0 ? (
                <p className="ml-muted ml-board-state">{picked ? '所选日期没有笔记。' : '所选期间没有笔记。'}</p>
              ) : (
                <ul className="ml-board-list">
                  {noteRows.map((n) => (
                    <li key={n.id}>
                      <button type="button" className="ml-board-note" title={n.title || '无标题'} onClick={() => props.onOpenNote(n.id)}>
                        <span className="ml-board-date">{dateWithWeekday(n.note_date)}</span>
                        <span className="ml-board-title">{n.title || '无标题'}</span>
                        {n.pinned ? <span className="ml-board-pin">置顶</span> : null}
                      </button>
                    </li>
                  ))}
                </ul>
              )}
              {notes.hasNextPage ? (
                <button
                  type="button"
                  className="ml-btn ml-btn-quiet ml-board-more"
                  disabled={notes.isFetchingNextPage}
                  onClick={() => void notes.fetchNextPage()}
                >
                  加载更多笔记
                </button>
              ) : null}
            </section>

            <section className="ml-card ml-board-column" aria-label="待办">
              <header className="ml-board-column-head">
                <h3>待办</h3>
                <span className="ml-board-todo-counts">
                  <strong>{firstTodoPage ? firstTodoPage.open_count : '—'}</strong>未完成 / <strong>{firstTodoPage ? firstTodoPage.done_count : '—'}</strong>已完成
                </span>
              </header>
              {notice ? (
                <p className="ml-board-notice" role="alert">
                  <span>{notice}</span>
                  <button type="button" className="ml-icon-btn" aria-label="关闭提示" onClick={() => setNotice(null)}>
                    ×
                  </button>
                </p>
              ) : null}
              {todos.isPending && enabled ? (
                <p className="ml-muted ml-board-state">正在加载待办…</p>
              ) : todos.error && todoRows.length === 0 ? (
                <p className="ml-board-state is-error" role="alert">
                  {errorMessage(todos.error)}
                  <button type="button" className="ml-btn ml-btn-small" onClick={() => void todos.refetch()}>
                    重试
                  </button>
                </p>
              ) : todoRows.length === 0 ? (
                <p className="ml-muted ml-board-state">{picked ? '所选日期没有待办。' : '所选期间没有待办。'}</p>
              ) : (
                <ul className="ml-board-list">
                  {todoRows.map((row) => {
                    const text = todoRowText(row);
                    const shown = shownTodoDate(row);
                    const shownText = shown && isIsoDate(shown) ? dateWithWeekday(shown) : '未排期';
                    const overdue = !row.done && !!row.due_date && row.due_date < today;
                    const open = () =>
                      row.task_order >= 1 ? props.onOpenTodoNote(row.note_id, row.task_order) : props.onOpenNote(row.note_id);
                    const waiting =
                      (props.queuedTargets?.has(todoKey(row.note_id, row.block_key)) ?? false) || completingNote === row.note_id;
                    return (
                      <li key={`${row.kind}:${row.id}`} className={`ml-board-todo${row.done ? ' is-done' : overdue ? ' is-overdue' : ''}`}>
                        <button type="button" className="ml-board-date" aria-label={`打开待办来源笔记：${text}`} onClick={open}>
                          {shownText}
                        </button>
                        {!row.done && row.kind === 'todo' ? (
                          <button
                            type="button"
                            className="ml-board-check"
                            aria-label={`完成「${text}」`}
                            title={`完成「${text}」`}
                            disabled={waiting}
                            onClick={() => complete.mutate(row)}
                          />
                        ) : row.done ? (
                          <span className="ml-board-checked" aria-hidden="true">
                            <Icon name="check" size={13} />
                          </span>
                        ) : null}
                        <button
                          type="button"
                          className="ml-board-todo-text"
                          aria-label={`${row.done ? '已完成' : '未完成'}：${shownText}，${text}`}
                          onClick={open}
                        >
                          {text}
                        </button>
                      </li>
                    );
                  })}
                </ul>
              )}
              {todos.hasNextPage ? (
                <button
                  type="button"
                  className="ml-btn ml-btn-quiet ml-board-more"
                  disabled={todos.isFetchingNextPage}
                  onClick={() => void todos.fetchNextPage()}
                >
                  加载更多待办
                </button>
              ) : null}
            </section>
          </div>
        </>
      )}
    </section>
  );
}

