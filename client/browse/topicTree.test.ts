import { describe, expect, it } from 'vitest';
import {
  editorLevelGroups,
  moveTarget,
  normalizeSelection,
  selectedLeafPaths,
  toggleTopic,
  topicCheckLabel,
  treeRows,
  type Topic,
} from './topicTree';

let order = 0;
function t(id: string, parent: string | null = null, name = id): Topic {
  return { id, name, parent_id: parent, sort_order: order++, color: null, note_count: 0 };
}

// A > B > C > D > E, A > B2, F > G
const topics = [t('A'), t('F'), t('B', 'A'), t('B2', 'A'), t('G', 'F'), t('C', 'B'), t('D', 'C'), t('E', 'D')];

describe('moving a topic', () => {
  it.each([
    ['to the top level', 'C', { kind: 'root' }, { parent_id: null, before_id: null }],
    ['into another topic', 'G', { kind: 'into', id: 'B2' }, { parent_id: 'B2', before_id: null }],
    ['before a topic of another parent', 'B2', { kind: 'before', id: 'G' }, { parent_id: 'F', before_id: 'G' }],
    ['onto itself', 'B', { kind: 'into', id: 'B' }, null],
    ['onto its own descendant', 'A', { kind: 'into', id: 'D' }, null],
    ['before its own descendant', 'B', { kind: 'before', id: 'C' }, null],
    ['a topic not in the list', 'X', { kind: 'root' }, null],
    ['onto a topic not in the list', 'A', { kind: 'into', id: 'X' }, null],
  ] as const)('%s', (_what, dragged, target, expected) => {
    expect(moveTarget(topics, dragged, target)).toEqual(expected);
  });

  it('refuses a target whose ancestry loops', () => {
    const loop = [t('L1', 'L2'), t('L2', 'L1'), t('M')];
    expect(moveTarget(loop, 'M', { kind: 'into', id: 'L1' })).toBeNull();
  });
});

describe('tree rows', () => {
  it('shows children only under expanded topics, in sibling order with Chinese names collated', () => {
    const list = [
      { ...t('z', null, '乙'), sort_order: 0 },
      { ...t('y', null, '甲'), sort_order: 0 },
      { ...t('k', 'y', '子'), sort_order: 0 },
    ];
    expect(treeRows(list, new Set()).map((r) => r.topic.name)).toEqual(['甲', '乙']);
    expect(treeRows(list, new Set(['y'])).map((r) => [r.topic.name, r.depth])).toEqual([
      ['甲', 0],
      ['子', 1],
      ['乙', 0],
    ]);
  });
});

describe('the note editor selection', () => {
  it('adds ancestors, and shows the paths of selected topics without selected children', () => {
    const sel = normalizeSelection(topics, ['C']);
    expect(sel).toEqual(['A', 'B', 'C']);
    expect(selectedLeafPaths(topics, sel)).toEqual(['A / B / C']);
  });

  it('opens the children of each selected topic down to level five', () => {
    const groups = editorLevelGroups(topics, normalizeSelection(topics, ['C']));
    expect(groups.map((g) => g.heading)).toEqual(['顶级主题', '二级主题 · A', '三级主题 · A / B', '四级主题 · A / B / C']);
    const deep = editorLevelGroups(topics, normalizeSelection(topics, ['E']));
    expect(deep.at(-1)?.heading).toBe('五级主题 · A / B / C / D');
    expect(topicCheckLabel(topics, topics.find((x) => x.id === 'C') as Topic)).toBe('三级主题：A / B / C');
  });

  it('unchecking a top-level topic removes every selected topic below it; checking adds its ancestors', () => {
    const sel = normalizeSelection(topics, ['C', 'G']);
    expect(toggleTopic(topics, sel, 'A')).toEqual(['F', 'G']);
    expect(toggleTopic(topics, ['F'], 'D')).toEqual(['A', 'F', 'B', 'C', 'D']);
  });
});
