import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import type { Mark, Node as PMNode } from '@tiptap/pm/model';
import { bodySchema } from './schema';
import { markdownToDoc } from './reader';
import { docToMarkdown } from './writer';
import { ALLOWED_FONT_SIZES } from './textStyle';

const s = bodySchema();

// ---------------------------------------------------------------------------
// Random documents of the body schema, in the form the reader produces: text
// made of words (some ending in punctuation, which decides whether emphasis
// delimiters can open or close), marks on runs of words, the space or break
// between two runs carrying the marks both share, or nothing between them
// (formatting inside a word, as in Chinese text).

const word = fc.stringMatching(/^[a-z0-9\u4e00-\u4e0f]{1,6}[。，(]?$/);
const words = fc.array(word, { minLength: 1, maxLength: 3 }).map((w) => w.join(' '));

const textColor = fc
  .record({
    color: fc.option(fc.constantFrom('#c00000', '#526057', '#4472c4', '#ffffff')),
    fontSize: fc.option(fc.constantFrom(...ALLOWED_FONT_SIZES)),
    defaultStyle: fc.boolean(),
    defaultHeadingStyle: fc.boolean(),
    explicitFontSize: fc.boolean(),
  })
  .filter((a) => a.color !== null || a.fontSize !== null)
  .map((a) => ({ ...a, explicitFontSize: a.explicitFontSize || (a.fontSize !== null && !a.defaultStyle && !a.defaultHeadingStyle) }))
  .map((a) => s.marks.textColor.create(a));

const link = fc
  .record({ href: fc.constantFrom('/api/attachments/0b5e3a4c-1f6a-4d53-9a55-3c1b8f2d7e10', 'https://例子.com/a?b=1', 'http://x/(y)'), title: fc.option(words) })
  .map((a) => s.marks.link.create(a));

const markSet = fc
  .record({
    bold: fc.boolean(),
    italic: fc.boolean(),
    strike: fc.boolean(),
    underline: fc.boolean(),
    code: fc.boolean(),
    link: fc.option(link, { freq: 3 }),
    textColor: fc.option(textColor, { freq: 3 }),
  })
  .map((r) => {
    let marks: readonly Mark[] = [];
    for (const name of ['bold', 'italic', 'strike', 'underline', 'code'] as const) if (r[name]) marks = s.marks[name].create().addToSet(marks);
    if (r.link) marks = r.link.addToSet(marks);
    if (r.textColor) marks = r.textColor.addToSet(marks);
    return marks;
  });

// Marks that reach over several runs: each covers its own range of runs (so
// they nest or overlap as the ranges fall) and the spaces and breaks inside
// it. A run adds its own marks; a link or span of its own replaces the
// reaching one of that kind.
const reaching = fc.record({
  bold: fc.boolean(),
  italic: fc.boolean(),
  strike: fc.boolean(),
  underline: fc.boolean(),
  link: fc.option(link, { freq: 2 }),
  textColor: fc.option(textColor, { freq: 2 }),
});

function inline(breaks: boolean) {
  const between = breaks ? fc.constantFrom('space', 'break', 'none') : fc.constantFrom('space', 'none');
  const run = fc.record({ text: words, marks: markSet, between });
  const range = fc.tuple(fc.nat(5), fc.nat(5));
  return fc
    .record({
      outer: reaching,
      ranges: fc.array(range, { minLength: 6, maxLength: 6 }), // one per reaching mark
      runs: fc.array(run, { minLength: 1, maxLength: 5 }),
    })
    .map(({ outer, ranges, runs }) => {
      const outerMarks = [
        outer.bold && s.marks.bold.create(),
        outer.italic && s.marks.italic.create(),
        outer.strike && s.marks.strike.create(),
        outer.underline && s.marks.underline.create(),
        outer.link,
        outer.textColor,
      ];
      const covers = (k: number, i: number) => {
        const [a, b] = ranges[k];
        return i >= Math.min(a, b) && i <= Math.max(a, b);
      };
      const full = runs.map((r, i) => {
        let set = r.marks;
        outerMarks.forEach((m, k) => {
          if (m && covers(k, i) && !set.some((o) => o.type === m.type)) set = m.addToSet(set);
        });
        return set;
      });
      const nodes: PMNode[] = [];
      runs.forEach((r, i) => {
        if (i > 0) {
          // The space or break between two runs carries the marks both share.
          const shared = full[i - 1].filter((m) => m.isInSet(full[i]) && m.type.name !== 'code');
          if (r.between === 'break') nodes.push(s.nodes.hardBreak.create(null, null, shared));
          else if (r.between === 'space') nodes.push(s.text(' ', shared));
        }
        nodes.push(s.text(r.text, full[i]));
      });
      return nodes;
    });
}

const indent = fc.integer({ min: 0, max: 8 });
const paragraph = fc.record({ content: inline(true), indent }).map((p) => s.nodes.paragraph.create({ indent: p.indent }, p.content));
const plainParagraph = inline(true).map((c) => s.nodes.paragraph.create(null, c));
const emptyParagraph = s.nodes.paragraph.create();
const heading = fc
  .record({ level: fc.integer({ min: 1, max: 6 }), content: inline(true), indent })
  .map((h) => s.nodes.heading.create({ level: h.level, indent: h.indent }, h.content));
const codeBlock = fc
  .record({
    language: fc.option(fc.constantFrom('js', 'ts', 'python')),
    lines: fc.array(fc.oneof(words, fc.constant(''), fc.constant('```'), fc.constant('  indented')), { maxLength: 4 }),
  })
  .map((c) => {
    const text = c.lines.join('\n');
    return s.nodes.codeBlock.create({ language: c.language }, text ? s.text(text) : null);
  });
const image = fc
  .record({ src: fc.constantFrom('/api/attachments/0b5e3a4c-1f6a-4d53-9a55-3c1b8f2d7e10', 'data:image/png;base64,iVBORw0KGgo=', 'a b.png'), alt: fc.option(words), title: fc.option(words) })
  .map((a) => s.nodes.image.create(a));
const rule = fc.constant(s.nodes.horizontalRule.create());

// Tables: a header row, cells on a grid with non-overlapping merges.
const table: fc.Arbitrary<PMNode> = fc
  .record({
    rows: fc.integer({ min: 2, max: 4 }),
    cols: fc.integer({ min: 1, max: 4 }),
    merges: fc.array(fc.tuple(fc.nat(3), fc.nat(3), fc.integer({ min: 1, max: 3 }), fc.integer({ min: 1, max: 3 })), { maxLength: 3 }),
    cells: fc.array(fc.option(inline(true), { freq: 3 }), { minLength: 16, maxLength: 16 }),
    align: fc.array(fc.constantFrom(null, 'left', 'center', 'right'), { minLength: 4, maxLength: 4 }),
    textAlign: fc.array(fc.constantFrom(null, 'left', 'center', 'right'), { minLength: 4, maxLength: 4 }),
    widths: fc.array(fc.option(fc.integer({ min: 72, max: 400 })), { minLength: 4, maxLength: 4 }),
    heights: fc.array(fc.option(fc.integer({ min: 24, max: 200 })), { minLength: 4, maxLength: 4 }),
    offsetX: fc.oneof(fc.constant(0), fc.integer({ min: 1, max: 2000 })),
  })
  .map((t) => {
    const owner: (number | null)[][] = Array.from({ length: t.rows }, () => Array(t.cols).fill(null));
    const spans = new Map<string, [number, number]>();
    t.merges.forEach(([r, c, rs, cs], i) => {
      if (r >= t.rows || c >= t.cols || r + rs > t.rows || c + cs > t.cols || (rs === 1 && cs === 1)) return;
      for (let y = r; y < r + rs; y++) for (let x = c; x < c + cs; x++) if (owner[y][x] !== null) return;
      for (let y = r; y < r + rs; y++) for (let x = c; x < c + cs; x++) owner[y][x] = i;
      spans.set(`${r}:${c}`, [rs, cs]);
    });
    const firstRowStarts = new Set<number>();
    const rows = Array.from({ length: t.rows }, (_, r) => {
      const cells: PMNode[] = [];
      for (let c = 0; c < t.cols; c++) {
        const span = spans.get(`${r}:${c}`);
        if (owner[r][c] !== null && !span) continue;
        if (r === 0) firstRowStarts.add(c);
        const [rowspan, colspan] = span ?? [1, 1];
        const content = t.cells[r * 4 + c];
        const widths = t.widths.slice(c, c + colspan);
        cells.push(
          s.nodes[r === 0 ? 'tableHeader' : 'tableCell'].create(
            {
              rowspan,
              colspan,
              align: t.align[c],
              textAlign: null,
              colwidth: r === 0 && widths.every((w) => w !== null) ? widths : null,
            },
            s.nodes.paragraph.create(null, content ?? null),
          ),
        );
      }
      return { r, cells };
    });
    // The chosen alignment of a column comes from the first-row cell starting there.
    const textAlign = t.textAlign.map((a, c) => (firstRowStarts.has(c) ? a : null));
    const withAlign = rows.map(({ r, cells }) => {
      let col = 0;
      const placed = cells.map((cell) => {
        while (owner[r][col] !== null && !spans.has(`${r}:${col}`)) col++;
        const out = cell.type.create({ ...cell.attrs, textAlign: textAlign[col] }, cell.content);
        col += cell.attrs.colspan;
        return out;
      });
      return s.nodes.tableRow.create({ minHeight: t.heights[r] }, placed);
    });
    return s.nodes.table.create({ offsetX: t.offsetX }, withAlign);
  });

const { block } = fc.letrec<{ block: PMNode; list: PMNode; nested: PMNode }>((tie) => ({
  list: fc.oneof(
    { depthSize: 'small', withCrossShrink: true },
    fc.record({ items: fc.array(itemChildren(tie), { minLength: 1, maxLength: 3 }), indent }).map((l) =>
      s.nodes.bulletList.create({ indent: l.indent }, l.items.map((c) => s.nodes.listItem.create(null, c))),
    ),
    fc.record({ items: fc.array(itemChildren(tie), { minLength: 1, maxLength: 3 }), indent, start: fc.integer({ min: 0, max: 12 }) }).map((l) =>
      s.nodes.orderedList.create({ indent: l.indent, start: l.start }, l.items.map((c) => s.nodes.listItem.create(null, c))),
    ),
    fc
      .record({ items: fc.array(fc.record({ c: itemChildren(tie), checked: fc.boolean() }), { minLength: 1, maxLength: 3 }), indent })
      .map((l) => s.nodes.taskList.create({ indent: l.indent }, l.items.map((i) => s.nodes.taskItem.create({ checked: i.checked }, i.c)))),
  ),
  // Blocks inside list items and quotes.
  nested: fc.oneof({ depthSize: 'small' }, plainParagraph, fc.constant(emptyParagraph), codeBlock, tie('list'), rule),
  block: fc.oneof(
    { depthSize: 'small' },
    paragraph,
    fc.constant(emptyParagraph),
    heading,
    codeBlock,
    image,
    rule,
    tie('list'),
    fc.array(tie('nested'), { minLength: 1, maxLength: 3 }).map((c) => s.nodes.blockquote.create(null, c)),
    table,
  ),
}));

function itemChildren(tie: (k: 'nested') => fc.Arbitrary<PMNode>) {
  return fc
    .tuple(fc.oneof(plainParagraph, fc.constant(emptyParagraph)), fc.array(tie('nested'), { maxLength: 2 }))
    .map(([first, rest]) => [first, ...rest]);
}

const documents = fc.array(block, { minLength: 1, maxLength: 6 }).map((blocks) => {
  const last = blocks[blocks.length - 1];
  return s.nodes.doc.create(null, last.type.name === 'paragraph' ? blocks : [...blocks, emptyParagraph]);
});

// White space where a mark opens or closes is written outside the mark
// (emphasis delimiters must touch the words), so the comparison ignores marks
// other than code on white space, and all marks on hard breaks.

function normalize(node: PMNode): PMNode {
  if (node.isTextblock) {
    const pieces: PMNode[] = [];
    node.forEach((child) => {
      if (child.type.name === 'hardBreak') {
        pieces.push(child.mark([]));
        return;
      }
      if (!child.isText || child.marks.some((m) => m.type.name === 'code')) {
        pieces.push(child);
        return;
      }
      for (const part of child.text!.split(/(\s+)/)) {
        if (!part) continue;
        const marks = part.trim() === '' ? child.marks.filter((m) => m.type.name === 'code') : child.marks;
        pieces.push(s.text(part, marks));
      }
    });
    return node.type.create(node.attrs, pieces, node.marks);
  }
  if (node.isLeaf) return node;
  const children: PMNode[] = [];
  node.forEach((c) => children.push(normalize(c)));
  return node.type.create(node.attrs, children, node.marks);
}

// Documents the random runs found, kept with the text they are written as.
describe('documents found by the random runs', () => {
  const b = s.marks.bold.create();
  const i = s.marks.italic.create();
  const st = s.marks.strike.create();
  const u = s.marks.underline.create();
  const red = s.marks.textColor.create({ color: '#c00000' });
  const link = s.marks.link.create({ href: 'u' });
  const t = (text: string, ...marks: Mark[]) => s.text(text, marks);
  const br = (...marks: Mark[]) => s.nodes.hardBreak.create(null, null, marks);
  const p = (...content: PMNode[]) => s.nodes.paragraph.create(null, content);
  const h = (...content: PMNode[]) => s.nodes.heading.create({ level: 1 }, content);
  const bullets = (text: string) => s.nodes.bulletList.create(null, s.nodes.listItem.create(null, p(t(text))));
  const tasks = (text: string) => s.nodes.taskList.create(null, s.nodes.taskItem.create(null, p(t(text))));
  const cellTable = (...content: PMNode[]) =>
    s.nodes.table.create(null, [
      s.nodes.tableRow.create(null, s.nodes.tableHeader.create(null, p())),
      s.nodes.tableRow.create(null, s.nodes.tableCell.create(null, p(...content))),
    ]);
  const cases: [name: string, blocks: PMNode[], md: string][] = [
    ['coloured link around mixed formatting', [p(t('a ', link, red), t('b', link, red, u), t(' c', link, red))], '<span style="color: #c00000">[a ++b++ c](u)</span>'],
    ['italic and strike overlapping', [p(t('a ', i), t('b', i, st), t(' c', st))], '*a ~~b~~* ~~c~~'],
    ['strike running on past the end of a link', [p(t('a ', link), t('b', link, i, st), t(' c', st))], '[a *~~b~~*](u) ~~c~~'],
    [
      'link ending inside strike in a table cell',
      [cellTable(t('一 ', link), t('a', link, i, st), t(' 一', st), t(' 0'))],
      '| [一 *~~a~~*](u) ~~一~~ 0 |',
    ],
    // "*" between "<br>" and "<span" could open or close: it closed the "**".
    ['italic after a break in a bold heading', [h(t('一', b, i), t(' 0', b), br(b), t('0', b, i, red))], '# ***一* 0<br><em><span style="color: #c00000">0</span></em>**'],
    ['bold ending in punctuation before a letter', [p(t('你好。', b), t('今天'))], '<strong>你好。</strong>今天'],
    ['bold inside Chinese text', [p(t('今天'), t('很', b), t('好'))], '今天**很**好'],
    ['bold and italic touching', [p(t('a', b), t('b', i), t('c', b))], '<strong>a</strong><em>b</em>**c**'],
    // blank lines do not end a list
    ['two bullet lists around an empty paragraph', [bullets('a'), p(), bullets('b')], '- a\n\n\n\n* b\n\n'],
    ['three bullet lists', [bullets('a'), bullets('b'), bullets('c')], '- a\n\n* b\n\n- c\n\n'],
    ['bullet and task list around an empty paragraph', [bullets('a'), p(), tasks('b')], '- a\n\n\n\n* [ ] b\n\n'],
  ];
  it.each(cases)('%s', (_name, blocks, expected) => {
    const doc = s.nodes.doc.create(null, [...blocks, p()]);
    const md = docToMarkdown(doc);
    expect(md).toContain(expected);
    const back = markdownToDoc(md);
    expect(docToMarkdown(back)).toBe(md);
    expect(normalize(back).toJSON()).toEqual(normalize(doc).toJSON());
  });
});

describe('random documents', () => {
  it('read → write → read → write gives the first written text again', () => {
    fc.assert(
      fc.property(documents, (doc) => {
        const md = docToMarkdown(doc);
        const again = docToMarkdown(markdownToDoc(md));
        expect(again).toBe(md);
      }),
      { numRuns: 300 },
    );
  }, 60_000);

  it('reading the written text keeps every mark, attribute and merge', () => {
    fc.assert(
      fc.property(documents, (doc) => {
        doc.check();
        const md = docToMarkdown(doc);
        const back = markdownToDoc(md);
        back.check();
        expect(docToMarkdown(back)).toBe(md);
        expect(normalize(back).toJSON()).toEqual(normalize(doc).toJSON());
      }),
      { numRuns: 300 },
    );
  }, 60_000);
});
