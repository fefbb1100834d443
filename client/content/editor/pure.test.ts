import { describe, expect, test } from 'vitest';
import { PALETTE_COLORS, isCurrentColor, paletteEntry } from './palette';
import { fileKindOf, fileExtension, opensPreview } from './fileKind';
import { parseTabSeparated } from './tsv';
import { canFold, computeHidden, foldModeCaretBlock, type FoldBlock } from './folding';
import { columnMenuPosition } from './columnMenuPosition';

describe('palette', () => {
  test('twenty distinct colours in display order, named as shown', () => {
    expect(PALETTE_COLORS).toHaveLength(20);
    expect(new Set(PALETTE_COLORS.map((c) => c.value)).size).toBe(20);
    expect(PALETTE_COLORS.slice(0, 2)).toEqual([
      { name: '黑色', value: '#000000' },
      { name: '白色', value: '#ffffff' },
    ]);
    expect(PALETTE_COLORS[10]).toEqual({ name: '深蓝色', value: '#264478' });
    expect(PALETTE_COLORS[19]).toEqual({ name: '标题绿', value: '#35483c' });
    for (const c of PALETTE_COLORS) expect(c.value).toMatch(/^#[0-9a-f]{6}$/);
  });

  test.each([
    ['#C00000', '#c00000', true],
    [' #c00000 ', '#c00000', true],
    ['#526057', '#526058', false],
    [null, '#526057', false],
  ])('current %s against swatch %s → %s', (current, swatch, expected) => {
    expect(isCurrentColor(swatch, current)).toBe(expected);
  });

  test('entries are found by value', () => {
    expect(paletteEntry('#526057')?.name).toBe('墨绿色');
    expect(paletteEntry('#123456')).toBeUndefined();
  });
});

describe('file kinds', () => {
  test.each([
    ['报告.PDF', 'PDF', 'pdf'],
    ['a/b\\c.docx', 'DOCX', 'word'],
    ['x.odt', 'ODT', 'word'],
    ['t.csv', 'CSV', 'spreadsheet'],
    ['s.pptx', 'PPTX', 'presentation'],
    ['p.jpeg', 'JPG', 'image'],
    ['p.bmp', 'BMP', 'image'],
    ['n.md', 'MD', 'text'],
    ['z.zip', 'ZIP', 'archive'],
    ['.pdf', 'FILE', 'generic'],
    ['README', 'FILE', 'generic'],
    ['weird.tar.gz', 'FILE', 'generic'],
  ])('%s → %s (%s)', (name, label, kind) => {
    expect(fileKindOf(name)).toEqual({ label, kind });
  });

  test('only PDF and DOCX open a preview', () => {
    expect(['a.pdf', 'b.DOCX', 'c.doc', 'd.png'].map(opensPreview)).toEqual([true, true, false, false]);
    expect(fileExtension('dir.v2/name')).toBe('');
  });
});

describe('tab-separated paste text', () => {
  test.each<[string, string, string[][] | null]>([
    ['two by two', 'a\tb\n1\t2', [['a', 'b'], ['1', '2']]],
    ['CR LF rows, trailing blank rows dropped', 'a\tb\r\n1\t2\r\n\r\n\t\n', [['a', 'b'], ['1', '2']]],
    ['byte order mark dropped, short rows padded', '\ufeffa\tb\tc\n1', [['a', 'b', 'c'], ['1', '', '']]],
    ['quoted fields keep tabs, quotes and line breaks', '"x\ty"\t"say ""hi"""\n"l1\nl2"\tz', [['x\ty', 'say "hi"'], ['l1\nl2', 'z']]],
    ['CR alone separates rows', 'a\tb\r1\t2', [['a', 'b'], ['1', '2']]],
    ['no tab: not a table', 'just text\nmore', null],
    ['tab only inside quotes: not a table', '"a\tb"\nc', null],
    ['unclosed quote: not a table', 'a\t"b\nc', null],
  ])('%s', (_name, text, rows) => {
    expect(parseTabSeparated(text)).toEqual(rows);
  });
});

describe('folding', () => {
  const b = (level: number | null): FoldBlock => ({ headingLevel: level });
  // intro, H1 A, p, H2, p, H3, p, H1 B, p
  const blocks = [b(null), b(1), b(null), b(2), b(null), b(3), b(null), b(1), b(null)];

  test.each<[string, { foldMode: boolean; level: number; open?: [number, boolean][] }, boolean[]]>([
    ['nothing folded by default', { foldMode: false, level: 1 }, [false, false, false, false, false, false, false, false, false]],
    ['fold mode, level 1: only level-1 headings stay', { foldMode: true, level: 1 }, [false, false, true, true, true, true, true, false, true]],
    ['fold mode, level 2', { foldMode: true, level: 2 }, [false, false, true, false, true, true, true, false, true]],
    ['fold mode, level 3', { foldMode: true, level: 3 }, [false, false, true, false, true, false, true, false, true]],
    ['a closed section hides everything to the next level-1 heading', { foldMode: false, level: 1, open: [[1, false]] }, [false, false, true, true, true, true, true, false, false]],
    ['an explicitly open section shows all in fold mode', { foldMode: true, level: 1, open: [[7, true]] }, [false, false, true, true, true, true, true, false, false]],
  ])('%s', (_name, { foldMode, level, open }, hidden) => {
    expect(computeHidden({ blocks, foldMode, collapseLevel: level, sectionOpen: new Map(open ?? []) })).toEqual(hidden);
  });

  test('blocks before the first heading of any level are never hidden', () => {
    const doc = [b(null), b(2), b(null)];
    expect(computeHidden({ blocks: doc, foldMode: true, collapseLevel: 1, sectionOpen: new Map() })).toEqual([false, true, true]);
  });

  test('the fold toggle needs a heading of level 1 to 3', () => {
    expect(canFold([b(null), b(4)])).toBe(false);
    expect(canFold([b(null), b(3)])).toBe(true);
  });

  test('entering fold mode moves the caret to the visible heading of its section', () => {
    expect(foldModeCaretBlock(blocks, 6, 2)).toBe(3);
    expect(foldModeCaretBlock(blocks, 6, 1)).toBe(1);
    expect(foldModeCaretBlock(blocks, 0, 1)).toBe(0);
  });
});

describe('column menu position', () => {
  const menu = { width: 168, height: 120 };
  const viewport = { width: 1000, height: 700 };
  test.each([
    ['below the button', { left: 100, top: 50, bottom: 70 }, { left: 100, top: 74 }],
    ['above when it would leave the window', { left: 100, top: 640, bottom: 660 }, { left: 100, top: 516 }],
    ['kept 8 px from the right edge', { left: 950, top: 50, bottom: 70 }, { left: 824, top: 74 }],
    ['kept 8 px from the left edge', { left: 2, top: 50, bottom: 70 }, { left: 8, top: 74 }],
  ])('%s', (_name, anchor, expected) => {
    expect(columnMenuPosition(anchor, menu, viewport)).toEqual(expected);
  });
});
