// Which top-level blocks the view hides when sections are folded. A section
// runs from a level-1 heading to the next one. Pure: works on a summary of the
// top-level blocks so it can be tested without an editor.

export interface FoldBlock {
  /** Heading level, or null for any other block. */
  headingLevel: number | null;
}

export interface FoldInput {
  blocks: readonly FoldBlock[];
  foldMode: boolean;
  collapseLevel: number;
  /** Explicit open (true) or closed (false) state per level-1 heading, by block index. */
  sectionOpen: ReadonlyMap<number, boolean>;
}

/** For every block: whether it is hidden. */
export function computeHidden({ blocks, foldMode, collapseLevel, sectionOpen }: FoldInput): boolean[] {
  const hidden: boolean[] = new Array(blocks.length).fill(false);
  let seenHeading = false;
  let section: number | null = null;
  blocks.forEach((block, i) => {
    const level = block.headingLevel;
    if (level === 1) {
      // The heading itself stays visible; it opens its own section.
      section = i;
      seenHeading = true;
      return;
    }
    if (level !== null) seenHeading = true;
    if (!seenHeading) return;
    const explicit = section === null ? undefined : sectionOpen.get(section);
    if (explicit === false) {
      hidden[i] = true;
    } else if (explicit === undefined && foldMode) {
      hidden[i] = level === null || level > collapseLevel;
    }
  });
  return hidden;
}

/** Whether the fold toggle applies: some top-level heading of level 1 to 3. */
export function canFold(blocks: readonly FoldBlock[]): boolean {
  return blocks.some((b) => b.headingLevel !== null && b.headingLevel <= 3);
}

/**
 * The index of the block the caret moves to when fold mode starts: the nearest
 * visible heading at or before the caret's block, or the block itself when
 * nothing before it is a heading.
 */
export function foldModeCaretBlock(blocks: readonly FoldBlock[], caretBlock: number, collapseLevel: number): number {
  for (let i = Math.min(caretBlock, blocks.length - 1); i >= 0; i -= 1) {
    const level = blocks[i].headingLevel;
    if (level !== null && level <= collapseLevel) return i;
  }
  return caretBlock;
}

/** The level-1 heading (block index) whose section holds a block, or null. */
export function sectionOf(blocks: readonly FoldBlock[], index: number): number | null {
  for (let i = index; i >= 0; i -= 1) if (blocks[i].headingLevel === 1) return i;
  return null;
}
