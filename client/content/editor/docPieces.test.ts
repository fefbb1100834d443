import { describe, expect, test } from 'vitest';
import { bodySchema, docToMarkdown, markdownToDoc } from '../body';
import { computeNumbers } from './numbering';
import { createCachedWriter, createChangeReporter, DEFERRED_REPORT_BLOCKS } from './changeReporter';
import { onlyPlainTextblocksChanged } from './extensions/textOnlyChange';
import { EditorState } from '@tiptap/pm/state';
import { DEFAULT_EDITOR_VIEW_PREFERENCES } from './editorStyle';
import { colorChoiceMark, shownColor, shownFontSize, sizeChoiceMark, typedTextMark } from './textStyleRules';
import { tableFromRows } from './extensions/paste';

const numbering = {
  h1: { enabled: true, style: 'chinese' as const, format: '第{n}章' },
  h2: { enabled: true, style: 'decimal' as const, format: '{n}.' },
  h3: { enabled: false, style: 'decimal' as const, format: '{n})' },
};

function labels(markdown: string) {
  const { headings, listItems } = computeNumbers(markdownToDoc(markdown), numbering);
  return { headings: headings.map((h) => h.label), items: listItems.map((i) => i.label) };
}

describe('numbers shown by the view', () => {
  test('ordered lists count on across a paragraph and restart after a heading', () => {
    expect(labels('1. a\n2. b\n\ntext\n\n3. c\n4. d\n\n# H\n\n7. e').items).toEqual(['1.', '2.', '3.', '4.', '1.']);
  });

  test('nested ordered lists count per depth; a shallower item drops deeper counters', () => {
    const md = '1. a\n   1. a1\n   2. a2\n2. b\n   1. b1';
    expect(labels(md).items).toEqual(['1.', '1.', '2.', '2.', '1.']);
  });

  test('bullet and task lists pass their depth on without counting', () => {
    // Inside one bullet item two ordered lists at depth 1 count on.
    expect(labels('- x\n  1. a\n\n  text\n\n  1. b').items).toEqual(['1.', '2.']);
    // A top-level item in between (depth 0) drops the depth-1 counter.
    expect(labels('- x\n  1. inner\n\n1. top\n\n- [ ] t\n  1. inner2').items).toEqual(['1.', '1.', '1.']);
  });

  test('heading counters reset deeper levels; disabled levels show nothing', () => {
    const md = '# A\n\n## a\n\n### i\n\n## b\n\n# B\n\n## c\n\n#### deep';
    expect(labels(md).headings).toEqual(['第一章', '1.', '2.', '第二章', '1.']);
  });

  test('positions point at the numbered nodes', () => {
    const doc = markdownToDoc('# T\n\n1. a');
    const { headings, listItems } = computeNumbers(doc, numbering);
    expect(doc.nodeAt(headings[0].pos)?.type.name).toBe('heading');
    expect(doc.nodeAt(listItems[0].pos)?.type.name).toBe('listItem');
  });
});

describe('cached writer', () => {
  const bodies = [
    '',
    'a\n\n\n\n&nbsp;\n\n&nbsp;\n\nb',
    '# T\n\n<!-- ml:indent:2 -->\n- a\n- b\n\n> q\n\n```js\nx\n```\n\n| a | b |\n| --- | :-: |\n| 1 | 2 |',
    '- [ ] one\n  - [x] two\n\n<span style="color: #c00000">红</span>\n\n---\n\n![i](/api/attachments/x)',
    // Adjacent lists of one kind take the other marker, or they read back as one list.
    '- a\n\n* b\n\n- c',
    '1. a\n\n1) b',
    '- a\n\n&nbsp;\n\n* b',
  ];
  test.each(bodies)('writes what docToMarkdown writes: %j', (md) => {
    const write = createCachedWriter();
    const doc = markdownToDoc(md);
    expect(write(doc)).toBe(docToMarkdown(doc));
    expect(write(doc)).toBe(docToMarkdown(doc));
  });

  test('blocks left alone are reused; edited ones are written again', () => {
    const write = createCachedWriter();
    const doc = markdownToDoc('one\n\ntwo');
    write(doc);
    const edited = doc.copy(doc.content.replaceChild(1, bodySchema().nodes.paragraph.create(null, bodySchema().text('TWO'))));
    expect(write(edited)).toBe('one\n\nTWO');
  });

  test('a list keeps its own marker once the list before it is gone', () => {
    const write = createCachedWriter();
    const doc = markdownToDoc('- a\n\n* b');
    expect(write(doc)).toBe(docToMarkdown(doc));
    const second = doc.child(1);
    const alone = doc.copy(doc.content.cut(doc.child(0).nodeSize));
    expect(alone.child(0)).toBe(second);
    expect(write(alone)).toBe(docToMarkdown(alone));
    const lists: string[] = [];
    markdownToDoc(write(doc)).forEach((n) => void (n.type.name === 'bulletList' && lists.push(n.textContent)));
    expect(lists).toEqual(['a', 'b']);
  });
});

describe('change reporter', () => {
  test('a load is not reported; a real change is, once; an equal document is not', () => {
    const seen: string[] = [];
    const reporter = createChangeReporter((md) => seen.push(md));
    const loaded = markdownToDoc('* item');
    reporter.loaded(loaded, '* item');
    reporter.changed(loaded);
    // An equal tree is no change, even though the writer would write it differently.
    reporter.changed(markdownToDoc('- item'));
    expect(seen).toEqual([]);
    reporter.changed(markdownToDoc('- item\n\nmore'));
    expect(seen).toEqual(['- item\n\nmore']);
    reporter.changed(markdownToDoc('- item\n\nmore'));
    expect(seen).toHaveLength(1);
    reporter.loading(() => reporter.changed(markdownToDoc('ignored')));
    expect(seen).toHaveLength(1);
  });

  test('a long document is reported after the frame, changes within it together; a flush reports at once', () => {
    const long = (last: string) => markdownToDoc([...Array.from({ length: DEFERRED_REPORT_BLOCKS }, (_, i) => `p${i}`), last].join('\n\n'));
    const seen: string[] = [];
    const runs: (() => void)[] = [];
    const reporter = createChangeReporter((md) => seen.push(md), createCachedWriter(), (run) => runs.push(run));
    reporter.loaded(long('a'), 'ignored');
    reporter.changed(long('ab'));
    reporter.changed(long('abc'));
    expect(seen).toEqual([]);
    expect(runs).toHaveLength(1);
    runs.shift()!();
    expect(seen).toHaveLength(1);
    expect(seen[0].endsWith('\n\nabc')).toBe(true);

    reporter.changed(long('abcd'));
    reporter.flush();
    expect(seen[1].endsWith('\n\nabcd')).toBe(true);
    runs.shift()!();
    expect(seen).toHaveLength(2);

    // A short document is still reported at once.
    reporter.changed(markdownToDoc('short'));
    expect(seen[2]).toBe('short');
    expect(runs).toHaveLength(0);
  });
});

describe('changes that leave headings, lists and tables alone', () => {
  const start = EditorState.create({ doc: markdownToDoc('# H\n\npara\n\n- item\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nend') });
  const posOf = (text: string) => {
    let found = -1;
    start.doc.descendants((node, pos) => {
      if (found < 0 && node.isTextblock && node.textContent === text) found = pos + 1;
      return found < 0;
    });
    return found;
  };
  const cases: [string, (s: EditorState) => ReturnType<EditorState['tr']['insertText']>, boolean][] = [
    ['typing in a paragraph', (s) => s.tr.insertText('x', posOf('para') + 2), true],
    ['typing in two paragraphs', (s) => s.tr.insertText('x', posOf('para')).insertText('y', posOf('end') + 1), true],
    ['typing in a heading', (s) => s.tr.insertText('x', posOf('H') + 1), false],
    ['typing in a list item', (s) => s.tr.insertText('x', posOf('item') + 1), false],
    ['typing in a table cell', (s) => s.tr.insertText('x', posOf('1') + 1), false],
    ['splitting a paragraph', (s) => s.tr.split(posOf('para') + 2), false],
    ['turning a paragraph into a heading', (s) => s.tr.setBlockType(posOf('para'), posOf('para'), s.schema.nodes.heading, { level: 2 }), false],
  ];
  test.each(cases)('%s', (_name, change, plain) => {
    expect(onlyPlainTextblocksChanged(change(start))).toBe(plain);
  });
});

describe('text-style marks', () => {
  const prefs = DEFAULT_EDITOR_VIEW_PREFERENCES;
  const caret = { headingLevel: null, emptyHeading: false, selectionEmpty: true };

  test('typing after a chosen colour keeps it at the block size; default text takes the block style', () => {
    expect(typedTextMark(prefs, null, { color: '#c00000', fontSize: null, defaultStyle: false, defaultHeadingStyle: false, explicitFontSize: false })).toEqual({
      color: '#c00000',
      fontSize: 20,
      defaultStyle: false,
      defaultHeadingStyle: false,
      explicitFontSize: false,
    });
    expect(typedTextMark(prefs, 2, null)).toEqual({ color: '#35483c', fontSize: 36, defaultStyle: true, defaultHeadingStyle: true, explicitFontSize: false });
    const explicit = { color: null, fontSize: 14, defaultStyle: false, defaultHeadingStyle: false, explicitFontSize: true };
    expect(typedTextMark(prefs, 1, explicit)).toEqual(explicit);
  });

  test('colour and size choices keep what they should', () => {
    const sized = { color: '#526057', fontSize: 28, defaultStyle: true, defaultHeadingStyle: false, explicitFontSize: true };
    expect(colorChoiceMark('#4472C4', sized, caret)).toEqual({ color: '#4472c4', fontSize: 28, defaultStyle: false, defaultHeadingStyle: false, explicitFontSize: true });
    expect(sizeChoiceMark(48, { color: '#c00000', fontSize: 20, defaultStyle: false, defaultHeadingStyle: true, explicitFontSize: false }, caret)).toEqual({
      color: '#c00000',
      fontSize: 48,
      defaultStyle: false,
      defaultHeadingStyle: true,
      explicitFontSize: true,
    });
    // In an empty level-1 heading with nothing selected the heading flag is set.
    expect(colorChoiceMark('#000000', null, { headingLevel: 1, emptyHeading: true, selectionEmpty: true }).defaultHeadingStyle).toBe(true);
  });

  test('the toolbar shows the block style for default-style runs', () => {
    const defaultRun = { color: '#000000', fontSize: 20, defaultStyle: true, defaultHeadingStyle: true, explicitFontSize: false };
    expect(shownColor(prefs, 1, defaultRun)).toBe('#35483c');
    expect(shownFontSize(prefs, 1, defaultRun)).toBe(48);
    expect(shownColor(prefs, null, { ...defaultRun, defaultStyle: false })).toBe('#000000');
    expect(shownColor(prefs, null, null)).toBe('#526057');
    expect(shownFontSize(prefs, null, { ...defaultRun, explicitFontSize: true, fontSize: 60 })).toBe(60);
  });
});

test('a pasted table has a header row and one paragraph per cell', () => {
  const table = tableFromRows(bodySchema(), [
    ['a', 'b'],
    ['1', 'x\ny'],
  ]);
  const doc = bodySchema().nodes.doc.create(null, [table, bodySchema().nodes.paragraph.create()]);
  expect(docToMarkdown(doc)).toContain('| a   | b      |\n| --- | ------ |\n| 1   | x<br>y |\n');
});
