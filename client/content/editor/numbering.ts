// Numbers the view shows in front of headings and ordered list items. They are
// display only: the Markdown keeps its own list numbers and no heading numbers.

import type { Node as PMNode } from '@tiptap/pm/model';
import { headingNumberPrefix } from '../../core/preferencesNumbering';
import type { HeadingNumbering } from '../../core/preferences';

export interface NumberLabel {
  /** Position of the numbered node (heading or list item). */
  pos: number;
  label: string;
}

export interface DocNumbers {
  headings: NumberLabel[];
  listItems: NumberLabel[];
}

const LIST_KINDS = new Set(['bulletList', 'orderedList', 'taskList']);
const ITEM_KINDS = new Set(['listItem', 'taskItem']);

/**
 * Walks the document in reading order. Heading counters for levels 1..3: a
 * heading of level L counts L and resets deeper counters. Ordered list items:
 * one counter per nesting depth that runs on across separate lists at that
 * depth, is reset by any heading, and loses its deeper counters when an item
 * of a shallower depth comes; bullet and task lists nest without counting.
 */
export function computeNumbers(doc: PMNode, numbering: HeadingNumbering | null): DocNumbers {
  const headings: NumberLabel[] = [];
  const listItems: NumberLabel[] = [];
  const headingCounters = [0, 0, 0];
  let listCounters: number[] = [];
  const levels = numbering ? [numbering.h1, numbering.h2, numbering.h3] : [];

  const walk = (node: PMNode, pos: number, depth: number): void => {
    // pos is the position just before `node`'s content start minus one (the node's own position).
    const type = node.type.name;
    if (type === 'heading') {
      listCounters = [];
      const level = node.attrs.level as number;
      if (level >= 1 && level <= 3) {
        headingCounters[level - 1] += 1;
        for (let l = level; l < 3; l += 1) headingCounters[l] = 0;
        const config = levels[level - 1];
        if (config?.enabled) headings.push({ pos, label: headingNumberPrefix(config, headingCounters[level - 1]) });
      }
      return;
    }
    if (node.isTextblock || node.isLeaf) return;
    if (LIST_KINDS.has(type)) {
      const ordered = type === 'orderedList';
      node.forEach((item, offset) => {
        const itemPos = pos + 1 + offset;
        if (listCounters.length > depth + 1) listCounters.length = depth + 1;
        if (ordered && ITEM_KINDS.has(item.type.name)) {
          while (listCounters.length < depth + 1) listCounters.push(0);
          listCounters[depth] += 1;
          listItems.push({ pos: itemPos, label: `${listCounters[depth]}.` });
        }
        item.forEach((child, childOffset) => walk(child, itemPos + 1 + childOffset, depth + 1));
      });
      return;
    }
    node.forEach((child, offset) => walk(child, pos + 1 + offset, depth));
  };

  doc.forEach((child, offset) => walk(child, offset, 0));
  return { headings, listItems };
}
