// Heading numbers of an exported note: one counter per level 1..3, the prefix
// written in the numbering format in effect for the note.

import type { HeadingLevel, HeadingNumbering } from '../../core/preferences';
import { headingNumberPrefix } from '../../core/preferencesNumbering';

const LEVELS: HeadingLevel[] = ['h1', 'h2', 'h3'];

/**
 * Returns a function to call for every exported heading in order; it answers the
 * heading's prefix ("二、 " with its space), or "" when the level is not numbered.
 */
export function headingNumberer(numbering: HeadingNumbering | null | undefined): (level: number) => string {
  const counters = [0, 0, 0];
  return (level) => {
    if (!numbering || level < 1 || level > 3) return '';
    counters[level - 1] += 1;
    for (let deeper = level; deeper < 3; deeper++) counters[deeper] = 0;
    const setting = numbering[LEVELS[level - 1]];
    if (!setting?.enabled) return '';
    return `${headingNumberPrefix(setting, counters[level - 1])} `;
  };
}
