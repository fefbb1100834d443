import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useId, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type PointerEvent } from 'react';
import { errorMessage } from '../core/api';
import type { RequestConfirmation } from '../ui/ConfirmDialog';
import { Icon, Spinner } from '../ui/icons';
import {
  createTag,
  createTopic,
  deleteTag,
  deleteTopic,
  fetchTags,
  fetchTopics,
  moveTopic,
  renameTag,
  renameTopic,
  tagsKey,
  taxonomyKey,
  topicsKey,
} from './taxonomyApi';
import {
  LONG_PRESS_MS,
  LONG_PRESS_SLOP_PX,
  NAME_MAX_LENGTH,
  TOPIC_DRAG_TYPE,
  ancestry,
  beforeZoneHeight,
  childrenByParent,
  compareNames,
  moveTarget,
  rowIndent,
  treeRows,
  type DropTarget,
  type Tag,
  type Topic,
} from './topicTree';
import './taxonomy.css';

export interface TaxonomyPanelProps {
  selectedTopicId: string | null;
  selectedTagId: string | null;
  confirm: RequestConfirmation;
  onSelectTopic(id: string | null): void;
  onSelectTag(id: string | null): void;
}

function sameTarget(a: DropTarget | null, b: DropTarget | null): boolean {
  if (!a || !b) return a === b;
  if (a.kind === 'root' || b.kind === 'root') return a.kind === b.kind;
  return a.kind === b.kind && a.id === b.id;
}

/** The drop target under a point, for the long-press drag. */
function targetAt(x: number, y: number): DropTarget | null {
  const el = document.elementFromPoint(x, y);
  if (!el) return null;
  if (el.closest('[data-topic-root-drop]')) return { kind: 'root' };
  const before = el.closest<HTMLElement>('[data-topic-before]');
  if (before?.dataset.topicBefore) return { kind: 'before', id: before.dataset.topicBefore };
  const row = el.closest<HTMLElement>('[data-topic-row]');
  const id = row?.dataset.topicRow;
  if (!row || !id) return null;
  const rect = row.getBoundingClientRect();
  return y - rect.top <= beforeZoneHeight(rect.height) ? { kind: 'before', id } : { kind: 'into', id };
}

interface PressState {
  pointerId: number;
  topicId: string;
  x: number;
  y: number;
  timer: number | null;
  dragging: boolean;
  element: HTMLElement;
}

function TagIcon() {
  return (
    <svg className="ml-icon" width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.7} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      <path d="M3 12V4h8l10 10-8 8z" />
      <circle cx="7.5" cy="8.5" r="1.3" />
    </svg>
  );
}

function GripIcon() {
  return (
    <svg className="ml-icon" width={14} height={14} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      {[6, 12, 18].map((y) => (
        <g key={y}>
          <circle cx="9" cy={y} r="1.5" />
          <circle cx="15" cy={y} r="1.5" />
        </g>
      ))}
    </svg>
  );
}

/** The topic tree ("主题树") and tag list ("标签") of the left column. */
export function TaxonomyPanel({ selectedTopicId, selectedTagId, confirm, onSelectTopic, onSelectTag }: TaxonomyPanelProps) {
  const client = useQueryClient();
  const topicsQuery = useQuery({ queryKey: topicsKey, queryFn: fetchTopics });
  const tagsQuery = useQuery({ queryKey: tagsKey, queryFn: fetchTags });
  const topics = useMemo(() => topicsQuery.data ?? [], [topicsQuery.data]);
  const tags = useMemo(() => [...(tagsQuery.data ?? [])].sort(compareNames), [tagsQuery.data]);
  const [error, setError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [topicName, setTopicName] = useState('');
  const [tagName, setTagName] = useState('');
  const [creatingTopic, setCreatingTopic] = useState(false);
  const [creatingTag, setCreatingTag] = useState(false);
  const [dragged, setDragged] = useState<string | null>(null);
  const [hover, setHover] = useState<DropTarget | null>(null);
  const press = useRef<PressState | null>(null);
  const headingId = useId();
  const tagHeadingId = useId();

  const selectedTopic = topics.find((t) => t.id === selectedTopicId) ?? null;
  const rows = useMemo(() => treeRows(topics, expanded), [topics, expanded]);

  /** Runs one change; on success marks the lists stale, on failure keeps its text. */
  const change = useCallback(
    async (work: () => Promise<void>): Promise<boolean> => {
      try {
        await work();
        setError(null);
        await Promise.all([
          client.invalidateQueries({ queryKey: taxonomyKey }),
          client.invalidateQueries({ queryKey: ['search'] }),
          client.invalidateQueries({ queryKey: ['recent'] }),
        ]);
        return true;
      } catch (e) {
        setError(errorMessage(e));
        return false;
      }
    },
    [client],
  );

  const sendMove = useCallback(
    (topicId: string, target: DropTarget | null) => {
      if (!target) return;
      const move = moveTarget(topics, topicId, target);
      if (!move) return;
      if (move.parent_id) setExpanded((s) => new Set([...s, move.parent_id as string]));
      void change(() => moveTopic(topicId, move.parent_id, move.before_id));
    },
    [topics, change],
  );

  const submitTopic = async () => {
    if (!topicName.trim() || creatingTopic) return;
    setCreatingTopic(true);
    const parent = selectedTopic?.id ?? null;
    if (await change(() => createTopic(topicName, parent))) {
      setTopicName('');
      if (parent) setExpanded((s) => new Set([...s, parent]));
    }
    setCreatingTopic(false);
  };

  const submitTag = async () => {
    if (!tagName.trim() || creatingTag) return;
    setCreatingTag(true);
    if (await change(() => createTag(tagName))) setTagName('');
    setCreatingTag(false);
  };

  const rename = (kind: 'topic' | 'tag', item: { id: string; name: string }) => {
    const answer = window.prompt(kind === 'topic' ? '修改主题名称' : '修改标签名称', item.name);
    const name = answer?.trim() ?? '';
    if (!name || name === item.name) return;
    void change(() => (kind === 'topic' ? renameTopic(item.id, name) : renameTag(item.id, name)));
  };

  const removeTopic = async (topic: Topic) => {
    const ok = await confirm({
      title: `删除主题「${topic.name}」？`,
      message: '该主题下的笔记关联也会移除。',
      confirmLabel: '删除主题',
      tone: 'danger',
    });
    if (!ok) return;
    // Topics below go with it: a filter on any of them ends too.
    const filterGoes = selectedTopicId !== null && ancestry(topics, selectedTopicId).some((t) => t.id === topic.id);
    if ((await change(() => deleteTopic(topic.id))) && filterGoes) onSelectTopic(null);
  };

  const removeTag = async (tag: Tag) => {
    const ok = await confirm({
      title: `删除标签「${tag.name}」？`,
      message: '相关笔记关联也会移除。',
      confirmLabel: '删除标签',
      tone: 'danger',
    });
    if (!ok) return;
    if ((await change(() => deleteTag(tag.id))) && selectedTagId === tag.id) onSelectTag(null);
  };

  // Mouse drag and drop.
  const dragOver = (target: DropTarget) => (e: DragEvent) => {
    if (!e.dataTransfer.types.includes(TOPIC_DRAG_TYPE)) return;
    e.preventDefault();
    e.stopPropagation();
    e.dataTransfer.dropEffect = 'move';
    if (!sameTarget(hover, target)) setHover(target);
  };
  const drop = (target: DropTarget) => (e: DragEvent) => {
    const id = e.dataTransfer.getData(TOPIC_DRAG_TYPE);
    e.preventDefault();
    e.stopPropagation();
    setHover(null);
    setDragged(null);
    if (id) sendMove(id, target);
  };
  const dropProps = (target: DropTarget) => ({
    onDragOver: dragOver(target),
    onDragLeave: () => setHover((h) => (sameTarget(h, target) ? null : h)),
    onDrop: drop(target),
  });

  // Long-press drag for touch and pen.
  const endPress = () => {
    const p = press.current;
    if (p?.timer) window.clearTimeout(p.timer);
    press.current = null;
    setDragged(null);
    setHover(null);
  };
  useEffect(() => () => endPress(), []);
  const allowed = (topicId: string, target: DropTarget | null) => (target && moveTarget(topics, topicId, target) ? target : null);
  const handlePointerDown = (topicId: string) => (e: PointerEvent<HTMLElement>) => {
    if (e.pointerType === 'mouse' || e.button !== 0 || press.current) return;
    const element = e.currentTarget;
    const pointerId = e.pointerId;
    const state: PressState = { pointerId, topicId, x: e.clientX, y: e.clientY, timer: null, dragging: false, element };
    state.timer = window.setTimeout(() => {
      state.timer = null;
      state.dragging = true;
      setDragged(topicId);
      try {
        element.setPointerCapture(pointerId);
      } catch {
        // The pointer is already gone; the next event ends the press.
      }
    }, LONG_PRESS_MS);
    press.current = state;
  };
  const handlePointerMove = (e: PointerEvent<HTMLElement>) => {
    const p = press.current;
    if (!p || p.pointerId !== e.pointerId) return;
    if (!p.dragging) {
      if (Math.hypot(e.clientX - p.x, e.clientY - p.y) > LONG_PRESS_SLOP_PX) endPress();
      return;
    }
    e.preventDefault();
    const target = allowed(p.topicId, targetAt(e.clientX, e.clientY));
    setHover((h) => (sameTarget(h, target) ? h : target));
  };
  const handlePointerUp = (e: PointerEvent<HTMLElement>) => {
    const p = press.current;
    if (!p || p.pointerId !== e.pointerId) return;
    const target = p.dragging ? allowed(p.topicId, targetAt(e.clientX, e.clientY)) : null;
    const topicId = p.topicId;
    endPress();
    if (target) sendMove(topicId, target);
  };
  const handlePointerCancel = (e: PointerEvent<HTMLElement>) => {
    if (press.current?.pointerId === e.pointerId) endPress();
  };

  // Keyboard moves on the handle: up/down among siblings, right into the
  // sibling above (as its last child), left out to the parent's level.
  const handleKey = (topic: Topic) => (e: KeyboardEvent<HTMLElement>) => {
    const siblings = childrenByParent(topics).get(topic.parent_id && topics.some((t) => t.id === topic.parent_id) ? topic.parent_id : null) ?? [];
    const at = siblings.findIndex((t) => t.id === topic.id);
    let target: DropTarget | null = null;
    if (e.key === 'ArrowUp' && at > 0) target = { kind: 'before', id: siblings[at - 1].id };
    else if (e.key === 'ArrowDown' && at >= 0 && at < siblings.length - 1) {
      const after = siblings[at + 2];
      if (after) target = { kind: 'before', id: after.id };
      else target = topic.parent_id ? { kind: 'into', id: topic.parent_id } : { kind: 'root' };
    } else if (e.key === 'ArrowRight' && at > 0) target = { kind: 'into', id: siblings[at - 1].id };
    else if (e.key === 'ArrowLeft' && topic.parent_id) {
      const parent = topics.find((t) => t.id === topic.parent_id);
      if (parent) {
        const level = childrenByParent(topics).get(parent.parent_id) ?? [];
        const next = level[level.findIndex((t) => t.id === parent.id) + 1];
        target = next ? { kind: 'before', id: next.id } : parent.parent_id ? { kind: 'into', id: parent.parent_id } : { kind: 'root' };
      }
    }
    if (!target) return;
    e.preventDefault();
    sendMove(topic.id, target);
  };

  const toggleExpanded = (id: string) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const fetching = topicsQuery.isFetching || tagsQuery.isFetching;
  const readError = topicsQuery.error ?? tagsQuery.error;

  return (
    <section className="ml-card ml-taxonomy" aria-labelledby={headingId}>
      <div className="ml-card-head">
        <h2 id={headingId} className="ml-card-title">
          主题树
        </h2>
        {fetching ? (
          <span className="ml-taxonomy-status">
            <Spinner size={12} /> 更新中
          </span>
        ) : null}
      </div>
      <form
        className="ml-taxonomy-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submitTopic();
        }}
      >
        <input
          aria-label="新主题名称"
          maxLength={NAME_MAX_LENGTH}
          value={topicName}
          placeholder={selectedTopic ? `在「${selectedTopic.name}」下添加` : '添加主题'}
          title={selectedTopic ? `将创建为「${selectedTopic.name}」的子主题` : '未选择主题时创建顶级主题'}
          onChange={(e) => setTopicName(e.target.value)}
        />
        <button
          type="submit"
          className="ml-btn ml-btn-small"
          aria-label="创建主题"
          title={selectedTopic ? `在「${selectedTopic.name}」下添加子主题` : '添加顶级主题'}
          disabled={!topicName.trim() || creatingTopic}
        >
          <Icon name="plus" size={15} />
        </button>
      </form>
      {error ? (
        <p className="ml-taxonomy-error" role="alert">
          {error}
        </p>
      ) : readError ? (
        <p className="ml-taxonomy-error" role="alert">
          {errorMessage(readError)}
        </p>
      ) : null}
      <div
        className={`ml-topic-root-drop${hover?.kind === 'root' ? ' is-over' : ''}`}
        data-topic-root-drop=""
        {...dropProps({ kind: 'root' })}
      >
        拖动主题到此处可移回顶层
      </div>
      {rows.length === 0 ? (
        <p className="ml-muted ml-taxonomy-empty">{topicsQuery.isPending ? '' : '还没有主题'}</p>
      ) : (
        <ul className="ml-topic-tree">
          {rows.map(({ topic, depth, hasChildren }) => {
            const open = expanded.has(topic.id);
            const selected = topic.id === selectedTopicId;
            const beforeTarget: DropTarget = { kind: 'before', id: topic.id };
            const intoTarget: DropTarget = { kind: 'into', id: topic.id };
            return (
              <li key={topic.id} className={`ml-topic-item${dragged === topic.id ? ' is-dragged' : ''}`}>
                <div
                  className={`ml-topic-before${sameTarget(hover, beforeTarget) ? ' is-over' : ''}`}
                  data-topic-before={topic.id}
                  {...dropProps(beforeTarget)}
                />
                <div
                  className={`ml-topic-row${sameTarget(hover, intoTarget) ? ' is-over' : ''}${selected ? ' is-selected' : ''}`}
                  data-topic-row={topic.id}
                  draggable
                  onDragStart={(e) => {
                    e.dataTransfer.setData(TOPIC_DRAG_TYPE, topic.id);
                    e.dataTransfer.effectAllowed = 'move';
                    setDragged(topic.id);
                  }}
                  onDragEnd={() => {
                    setDragged(null);
                    setHover(null);
                  }}
                  {...dropProps(intoTarget)}
                >
                  <span
                    className="ml-topic-handle"
                    role="button"
                    tabIndex={0}
                    title="长按后拖动主题以调整顺序或归属"
                    aria-label={`长按后拖动主题以调整顺序或归属：${topic.name}`}
                    onPointerDown={handlePointerDown(topic.id)}
                    onPointerMove={handlePointerMove}
                    onPointerUp={handlePointerUp}
                    onPointerCancel={handlePointerCancel}
                    onLostPointerCapture={handlePointerCancel}
                    onKeyDown={handleKey(topic)}
                  >
                    <GripIcon />
                  </span>
                  <button
                    type="button"
                    className="ml-topic-select"
                    style={{ paddingLeft: rowIndent(depth) }}
                    aria-pressed={selected}
                    aria-label={`筛选主题 ${topic.name}，含全部后代共 ${topic.note_count} 篇未删除笔记`}
                    title={`筛选该主题及其全部后代，共 ${topic.note_count} 篇未删除笔记`}
                    onClick={() => onSelectTopic(topic.id)}
                  >
                    {topic.color ? <span className="ml-topic-dot" style={{ background: topic.color }} aria-hidden="true" /> : null}
                    <span className="ml-topic-name">{topic.name}</span>
                    <span className="ml-topic-count">{topic.note_count}</span>
                  </button>
                  {hasChildren ? (
                    <button
                      type="button"
                      className={`ml-icon-btn ml-topic-disclosure${open ? ' is-open' : ''}`}
                      aria-expanded={open}
                      aria-label={`${open ? '折叠子主题' : '展开子主题'}：${topic.name}`}
                      title={open ? '折叠子主题' : '展开子主题'}
                      onClick={() => toggleExpanded(topic.id)}
                    >
                      <Icon name="chevronRight" size={14} />
                    </button>
                  ) : null}
                  <button
                    type="button"
                    className="ml-icon-btn ml-topic-action"
                    aria-label={`重命名主题 ${topic.name}`}
                    title="重命名主题"
                    onClick={() => rename('topic', topic)}
                  >
                    <Icon name="pen" size={14} />
                  </button>
                  <button
                    type="button"
                    className="ml-icon-btn ml-topic-action"
                    aria-label={`删除主题 ${topic.name}`}
                    title="删除主题"
                    onClick={() => void removeTopic(topic)}
                  >
                    <Icon name="trash" size={14} />
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}

      <h3 id={tagHeadingId} className="ml-taxonomy-subheading">
        标签
      </h3>
      <form
        className="ml-taxonomy-form"
        aria-labelledby={tagHeadingId}
        onSubmit={(e) => {
          e.preventDefault();
          void submitTag();
        }}
      >
        <input
          aria-label="新标签名称"
          maxLength={NAME_MAX_LENGTH}
          value={tagName}
          placeholder="添加标签"
          title="添加标签"
          onChange={(e) => setTagName(e.target.value)}
        />
        <button type="submit" className="ml-btn ml-btn-small" aria-label="创建标签" title="添加标签" disabled={!tagName.trim() || creatingTag}>
          <Icon name="plus" size={15} />
        </button>
      </form>
      {tags.length === 0 ? (
        <p className="ml-muted ml-taxonomy-empty">{tagsQuery.isPending ? '' : '还没有标签'}</p>
      ) : (
        <ul className="ml-tag-list">
          {tags.map((tag) => {
            const selected = tag.id === selectedTagId;
            return (
              <li key={tag.id} className={`ml-tag-item${selected ? ' is-selected' : ''}`}>
                <button
                  type="button"
                  className="ml-tag-select"
                  aria-pressed={selected}
                  title="筛选该标签"
                  onClick={() => onSelectTag(selected ? null : tag.id)}
                >
                  <TagIcon />
                  <span>{tag.name}</span>
                </button>
                <button
                  type="button"
                  className="ml-icon-btn ml-topic-action"
                  aria-label={`重命名标签 ${tag.name}`}
                  title="重命名标签"
                  onClick={() => rename('tag', tag)}
                >
                  <Icon name="pen" size={13} />
                </button>
                <button
                  type="button"
                  className="ml-icon-btn ml-topic-action"
                  aria-label={`删除标签 ${tag.name}`}
                  title="删除标签"
                  onClick={() => void removeTag(tag)}
                >
                  <Icon name="trash" size={13} />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
