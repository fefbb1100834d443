// The topic tree as pure data: sibling order, the rows of the panel, where a
// dragged topic may go, and the note editor's selection rules. Topics arrive
// as a flat list (each names its parent); everything here works on that list.

export interface Topic {
  id: string;
  name: string;
  parent_id: string | null;
  sort_order: number;
  color: string | null;
  note_count: number;
}

export interface Tag {
  id: string;
  name: string;
}

export const TOPIC_DRAG_TYPE = 'application/x-mellora-topic';
export const NAME_MAX_LENGTH = 100;
export const TOPIC_LEVEL_NAMES = ['顶级主题', '二级主题', '三级主题', '四级主题', '五级主题'] as const;
export const LONG_PRESS_MS = 420;
export const LONG_PRESS_SLOP_PX = 8;

const collator = new Intl.Collator('zh-CN');

/** Sibling order: sort_order ascending, then name in Chinese collation order. */
export function compareSiblings(a: Pick<Topic, 'sort_order' | 'name'>, b: Pick<Topic, 'sort_order' | 'name'>): number {
  return a.sort_order - b.sort_order || collator.compare(a.name, b.name);
}

export function compareNames(a: { name: string }, b: { name: string }): number {
  return collator.compare(a.name, b.name);
}

/**
 * Children of each parent in sibling order (key null: the top level). A topic
 * whose parent is not in the list is shown at the top level rather than lost.
 */
export function childrenByParent(topics: readonly Topic[]): Map<string | null, Topic[]> {
  const ids = new Set(topics.map((t) => t.id));
  const out = new Map<string | null, Topic[]>();
  for (const t of topics) {
    const parent = t.parent_id !== null && ids.has(t.parent_id) ? t.parent_id : null;
    const list = out.get(parent) ?? [];
    list.push(t);
    out.set(parent, list);
  }
  for (const list of out.values()) list.sort(compareSiblings);
  return out;
}

export interface TreeRow {
  topic: Topic;
  depth: number;
  hasChildren: boolean;
}

/** Rows of the panel, depth first; children only under expanded topics. */
export function treeRows(topics: readonly Topic[], expanded: ReadonlySet<string>): TreeRow[] {
  const children = childrenByParent(topics);
  const rows: TreeRow[] = [];
  const seen = new Set<string>();
  const walk = (parent: string | null, depth: number) => {
    for (const topic of children.get(parent) ?? []) {
      if (seen.has(topic.id)) continue;
      seen.add(topic.id);
      const kids = children.get(topic.id) ?? [];
      rows.push({ topic, depth, hasChildren: kids.length > 0 });
      if (kids.length > 0 && expanded.has(topic.id)) walk(topic.id, depth + 1);
    }
  };
  walk(null, 0);
  return rows;
}

/** Indentation of a row's select button. */
export function rowIndent(depth: number): number {
  return 8 + 14 * depth;
}

export type DropTarget = { kind: 'root' } | { kind: 'before'; id: string } | { kind: 'into'; id: string };

export interface MoveRequest {
  parent_id: string | null;
  before_id: string | null;
}

/**
 * Where a move of `draggedId` to `target` puts it, or null when the move is
 * refused: the dragged topic is not in the list, the target is missing or
 * the dragged topic itself, or the target lies inside the dragged topic's
 * subtree (or its ancestry loops).
 */
export function moveTarget(topics: readonly Topic[], draggedId: string, target: DropTarget): MoveRequest | null {
  const byId = new Map(topics.map((t) => [t.id, t]));
  if (!byId.has(draggedId)) return null;
  if (target.kind === 'root') return { parent_id: null, before_id: null };
  const t = byId.get(target.id);
  if (!t || t.id === draggedId) return null;
  const seen = new Set<string>();
  for (let cur: Topic | undefined = t; cur; cur = cur.parent_id ? byId.get(cur.parent_id) : undefined) {
    if (cur.id === draggedId || seen.has(cur.id)) return null;
    seen.add(cur.id);
  }
  return target.kind === 'before' ? { parent_id: t.parent_id, before_id: t.id } : { parent_id: t.id, before_id: null };
}

/** The "before" zone of a row: its top min(35 % of the height, 14 px). */
export function beforeZoneHeight(rowHeight: number): number {
  return Math.min(rowHeight * 0.35, 14);
}

/** Ancestors of a topic from the top level down, the topic itself last. */
export function ancestry(topics: readonly Topic[], id: string): Topic[] {
  const byId = new Map(topics.map((t) => [t.id, t]));
  const out: Topic[] = [];
  const seen = new Set<string>();
  for (let cur = byId.get(id); cur && !seen.has(cur.id); cur = cur.parent_id ? byId.get(cur.parent_id) : undefined) {
    seen.add(cur.id);
    out.unshift(cur);
  }
  return out;
}

export function topicPath(topics: readonly Topic[], id: string): string {
  return ancestry(topics, id)
    .map((t) => t.name)
    .join(' / ');
}

/** Depth of a topic: 0 at the top level. */
export function depthOf(topics: readonly Topic[], id: string): number {
  return Math.max(0, ancestry(topics, id).length - 1);
}

/** The note's topics with all their ancestors added, in the order of the topic list. */
export function normalizeSelection(topics: readonly Topic[], ids: readonly string[]): string[] {
  const wanted = new Set<string>();
  for (const id of ids) for (const t of ancestry(topics, id)) wanted.add(t.id);
  return topics.filter((t) => wanted.has(t.id)).map((t) => t.id);
}

function isWithin(topics: readonly Topic[], id: string, ancestor: string): boolean {
  return ancestry(topics, id).some((t) => t.id === ancestor);
}

/**
 * Checking a topic outside the selection adds it with its ancestors;
 * unchecking one inside removes it and every selected topic below it.
 */
export function toggleTopic(topics: readonly Topic[], selection: readonly string[], id: string): string[] {
  if (!selection.includes(id)) return normalizeSelection(topics, [...selection, id]);
  return topics.filter((t) => selection.includes(t.id) && !isWithin(topics, t.id, id)).map((t) => t.id);
}

/** Paths of the selected topics that have no selected child. */
export function selectedLeafPaths(topics: readonly Topic[], selection: readonly string[]): string[] {
  const chosen = new Set(selection);
  const parents = new Set(topics.filter((t) => chosen.has(t.id) && t.parent_id).map((t) => t.parent_id as string));
  return selection.filter((id) => !parents.has(id)).map((id) => topicPath(topics, id));
}

export interface LevelGroup {
  /** Depth of the topics in the group: 0 for the top level. */
  depth: number;
  heading: string;
  topics: Topic[];
}

/**
 * The expanded editor's groups: all top-level topics, then for each selected
 * topic within the first four levels of its branch (in tree order) the group
 * of its children, down to the fifth level.
 */
export function editorLevelGroups(topics: readonly Topic[], selection: readonly string[]): LevelGroup[] {
  const children = childrenByParent(topics);
  const chosen = new Set(selection);
  const groups: LevelGroup[] = [{ depth: 0, heading: TOPIC_LEVEL_NAMES[0], topics: children.get(null) ?? [] }];
  const walk = (parent: string | null, depth: number) => {
    for (const t of children.get(parent) ?? []) {
      if (!chosen.has(t.id) || depth > 3) continue;
      const kids = children.get(t.id) ?? [];
      if (kids.length > 0) {
        groups.push({ depth: depth + 1, heading: `${TOPIC_LEVEL_NAMES[depth + 1]} · ${topicPath(topics, t.id)}`, topics: kids });
      }
      walk(t.id, depth + 1);
    }
  };
  walk(null, 0);
  return groups;
}

/** Label of a topic's check box in the editor. */
export function topicCheckLabel(topics: readonly Topic[], t: Topic): string {
  const depth = Math.min(depthOf(topics, t.id), TOPIC_LEVEL_NAMES.length - 1);
  return `${TOPIC_LEVEL_NAMES[depth]}：${topicPath(topics, t.id)}`;
}
