// The note editor view in Chromium, mounted alone on a small test page: change
// reporting, colours, numbering, folding, paste, indentation, tables and the
// input-method guard.

import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser, newContext } from './support/browser';
import { buildAndServeEditorPage, type EditorPage } from './pages/editor/serve';

let browser: Browser;
let context: BrowserContext;
let site: EditorPage;
let page: Page;
let docCounter = 0;

// A 1 × 1 PNG.
const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

beforeAll(async () => {
  site = await buildAndServeEditorPage();
  browser = await launchBrowser();
  context = await newContext(browser);
  page = await context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await page.goto(site.url);
  await page.waitForFunction(() => window.editorPage?.editor !== null);
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

beforeEach(async () => {
  await page.keyboard.press('Escape');
});

/** Loads a body as a new document and clears the recorded reports. */
async function load(markdown: string): Promise<void> {
  docCounter += 1;
  await page.evaluate(
    ([md, id]) => {
      window.editorPage.load(md, id);
    },
    [markdown, `doc-${docCounter}`] as const,
  );
  await page.waitForTimeout(50);
  await page.evaluate(() => {
    window.editorPage.reports.length = 0;
    window.editorPage.errors.length = 0;
  });
}

async function reports(): Promise<string[]> {
  return page.evaluate(() => [...window.editorPage.reports]);
}

async function lastReport(): Promise<string> {
  const all = await reports();
  return all[all.length - 1] ?? '';
}

/** Puts the caret at the end of the text block whose text is `text`. */
async function caretAtEndOf(text: string): Promise<void> {
  await page.evaluate((t) => {
    const editor = window.editorPage.editor!;
    let target = -1;
    editor.state.doc.descendants((node, pos) => {
      if (target < 0 && node.isTextblock && node.textContent === t) target = pos + node.nodeSize - 1;
      return target < 0;
    });
    if (target < 0) throw new Error(`no block with text ${t}`);
    editor.chain().focus().setTextSelection(target).run();
  }, text);
}

function editorBox() {
  return page.getByRole('textbox', { name: 'Markdown 正文' });
}

function toolbar() {
  return page.getByRole('toolbar', { name: '文本格式' });
}

describe('change reporting', () => {
  test('loading reports nothing; the first keystroke reports the rewritten body', async () => {
    const body = 'Hello   there\n\n\n\n- [X] done\n* other';
    await load(body);
    await page.getByRole('button', { name: '粗体' }).first().hover();
    await page.waitForTimeout(100);
    expect(await reports()).toEqual([]);

    await caretAtEndOf('Hello   there');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowRight');
    expect(await reports()).toEqual([]);

    await page.keyboard.type('!');
    const all = await reports();
    expect(all).toHaveLength(1);
    expect(all[0]).toContain('- [x] done');
    expect(all[0]).toContain('<span style="color: #526057; font-size: 20px" data-default-style="true">!</span>');
    expect(all[0]).not.toContain('[X]');
  });

  test('a body given back by the page is not loaded again, another body is', async () => {
    await load('one');
    await caretAtEndOf('one');
    await page.keyboard.type('x');
    expect(await reports()).toHaveLength(1);
    // The harness feeds every report back as its markdown input: no second report follows.
    await page.waitForTimeout(100);
    expect(await reports()).toHaveLength(1);
    await page.evaluate(() => window.editorPage.load('replaced from outside'));
    await page.waitForTimeout(100);
    expect(await reports()).toHaveLength(1);
    expect(await editorBox().textContent()).toContain('replaced from outside');
  });

  test('a new document id with the same body keeps the caret; undo starts afresh', async () => {
    await load('draft');
    await caretAtEndOf('draft');
    await page.keyboard.type('X');
    const typed = await lastReport();
    await page.evaluate((md) => window.editorPage.load(md, 'saved-note-id'), typed);
    await page.waitForTimeout(50);
    await page.keyboard.type('Y');
    expect((await lastReport()).replace(/<[^>]+>/g, '')).toBe('draftXY');
    await page.keyboard.press('Control+z');
    expect((await lastReport()).replace(/<[^>]+>/g, '')).toBe('draftX');
    await page.keyboard.press('Control+z');
    expect((await lastReport()).replace(/<[^>]+>/g, '')).toBe('draftX');
  });
});

describe('text colour', () => {
  test('after choosing a colour every typed character keeps it', async () => {
    await load('');
    await editorBox().click();
    await page.getByRole('button', { name: '字体颜色' }).first().click();
    const red = page.getByRole('button', { name: '红色', exact: true });
    await red.click();
    await page.keyboard.type('红字ab');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('cd');
    const md = await lastReport();
    const spans = [...md.matchAll(/<span style="([^"]*)"[^>]*>/g)].map((m) => m[1]);
    expect(spans.length).toBeGreaterThan(0);
    for (const style of spans) expect(style).toBe('color: #c00000; font-size: 20px');
    expect(md.replace(/<[^>]+>/g, '')).toBe('红字ab  \ncd');
    // The trigger shows the current colour as pressed in the grid.
    await page.getByRole('button', { name: '字体颜色' }).first().click();
    await expect.poll(() => page.getByRole('button', { name: '红色', exact: true }).getAttribute('aria-pressed')).toBe('true');
    await page.keyboard.press('Escape');
  });
});

describe('toolbar', () => {
  test('a size choice gives typed text an explicit size and the choice shows it', async () => {
    await load('正文');
    await caretAtEndOf('正文');
    const size = toolbar().getByRole('combobox', { name: '字号' });
    expect(await size.inputValue()).toBe('20');
    await size.selectOption({ label: '28px' });
    await page.keyboard.type('大');
    expect(await lastReport()).toContain('<span style="font-size: 28px" data-explicit-font-size="true">大</span>');
    expect(await size.inputValue()).toBe('28');
  });

  test('the "更多格式" group repeats controls and closes after use or on Escape', async () => {
    await load('文字');
    await caretAtEndOf('文字');
    await toolbar().getByRole('button', { name: '更多格式' }).click();
    const group = page.getByRole('group', { name: '更多格式' });
    expect(await group.getByRole('button', { name: '重做' }).count()).toBe(1);
    expect(await group.getByRole('button', { name: '插入附件' }).getAttribute('title')).toBe('插入附件');
    await page.keyboard.press('Escape');
    expect(await group.count()).toBe(0);
    await toolbar().getByRole('button', { name: '更多格式' }).click();
    await group.getByRole('button', { name: '粗体' }).click();
    expect(await group.count()).toBe(0);
    await page.keyboard.type('粗');
    // Bold right after a CJK letter and before a tag cannot open with "**"
    // (it would not be left-flanking), so the writer may use the tag form.
    expect(await lastReport()).toMatch(
      /\*\*<span[^>]*>粗<\/span>\*\*|<span[^>]*>\*\*粗\*\*<\/span>|<strong><span[^>]*>粗<\/span><\/strong>/,
    );
  });
});

describe('typing shortcuts', () => {
  test.each([
    ['## 标', /^## <span[^>]*>标<\/span>/],
    ['3. 项', /^3\. <span[^>]*>项<\/span>/],
    ['[ ] 事', /^- \[ \] <span[^>]*>事<\/span>/],
    ['> 引', /^> <span[^>]*>引<\/span>/],
    ['a **粗** ', /\*\*<span[^>]*>粗<\/span>\*\*|<span[^>]*>\*\*粗\*\*<\/span>|\*\*粗\*\*/],
  ])('%s', async (typed, expected) => {
    await load('');
    await editorBox().click();
    await page.keyboard.type(typed);
    expect(await lastReport()).toMatch(expected);
  });
});

describe('numbering shown by the view', () => {
  test('ordered lists under one heading count on; a heading restarts them', async () => {
    await load('# 一\n\n1. a\n2. b\n\n中间\n\n1. c\n2. d\n\n# 二\n\n1. e\n   1. inner\n2. f');
    const numbers = await page.evaluate(() =>
      [...document.querySelectorAll('.ml-editor-content ol > li')].map((li) => getComputedStyle(li, '::before').content),
    );
    expect(numbers).toEqual(['"1."', '"2."', '"3."', '"4."', '"1."', '"1."', '"2."']);
  });

  test('heading numbers follow the preferences and are not written to the body', async () => {
    await load('# A\n\n## a\n\n## b\n\n# B\n\n## c');
    await page.evaluate(() =>
      window.editorPage.setPreferences({
        heading_numbering: {
          h1: { enabled: true, style: 'chinese', format: '{n}、' },
          h2: { enabled: true, style: 'decimal', format: '（{n}）' },
          h3: { enabled: false, style: 'decimal', format: '{n}.' },
        },
      }),
    );
    await expect
      .poll(() => page.evaluate(() => [...document.querySelectorAll('.ml-editor-content :is(h1,h2)')].map((h) => h.getAttribute('data-heading-number'))))
      .toEqual(['一、', '（1）', '（2）', '二、', '（1）']);
    await caretAtEndOf('c');
    await page.keyboard.type('x');
    expect(await lastReport()).not.toContain('一、');
  });
});

describe('folding', () => {
  test('fold mode with collapse level 2 keeps level-1 and level-2 headings; the caret in hidden text ends it', async () => {
    await load('开头\n\n# A\n\n正文 a\n\n## A1\n\n正文 a1\n\n### A1a\n\n更深\n\n# B\n\n正文 b');
    await page.evaluate(() => window.editorPage.setPreferences({ heading_collapse_level: 2 }));
    await caretAtEndOf('正文 a1');
    await toolbar().getByRole('button', { name: '按默认级别折叠内容' }).click();
    const visible = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.ml-editor-content > *')]
          .filter((el) => getComputedStyle(el).display !== 'none')
          .map((el) => (el.textContent ?? '').replace(/[−+]$/, '')),
      );
    expect(await visible()).toEqual(['开头', 'A', 'A1', 'B']);
    // The caret moved to the visible heading of its section.
    expect(await page.evaluate(() => window.editorPage.editor!.state.selection.$from.parent.textContent)).toBe('A1');
    await expect.poll(() => toolbar().getByRole('button', { name: '展开全部内容' }).count()).toBe(1);

    await caretAtEndOf('更深');
    await expect.poll(() => toolbar().getByRole('button', { name: '按默认级别折叠内容' }).count()).toBe(1);
    expect(await visible()).toHaveLength(9);
  });

  test('a level-1 heading folds and unfolds its section with its own button', async () => {
    await load('# 第一\n\n内容一\n\n# 第二\n\n内容二');
    await page.getByRole('button', { name: '折叠一级标题：第一' }).click();
    const hidden = () => page.evaluate(() => [...document.querySelectorAll('.ml-folded')].map((el) => el.textContent));
    expect(await hidden()).toEqual(['内容一']);
    await page.getByRole('button', { name: '展开一级标题：第一' }).click();
    expect(await hidden()).toEqual([]);
  });
});

async function paste(data: { text?: string; html?: string; files?: { name: string; type: string; base64: string }[] }) {
  await page.evaluate((d) => {
    const transfer = new DataTransfer();
    if (d.text !== undefined) transfer.setData('text/plain', d.text);
    if (d.html !== undefined) transfer.setData('text/html', d.html);
    for (const f of d.files ?? []) {
      const bytes = Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], f.name, { type: f.type }));
    }
    const dom = window.editorPage.editor!.view.dom;
    dom.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, data);
}

describe('paste', () => {
  test('tab-separated text becomes a 2 × 2 table with a header row; text without a tab stays text', async () => {
    await load('前');
    await caretAtEndOf('前');
    await paste({ text: 'a\tb\r\n1\t2\n' });
    const md = await lastReport();
    expect(md).toMatch(/\| a +\| b +\|\n\| -{3,} \| -{3,} \|\n\| 1 +\| 2 +\|/);
    const table = await page.evaluate(() => {
      const rows = [...document.querySelectorAll('.ml-editor-content table tr')];
      return rows.map((r) => [...r.children].filter((c) => /^T[HD]$/.test(c.tagName)).map((c) => `${c.tagName}:${c.textContent?.replace(/[⠿⋯]/g, '')}`));
    });
    expect(table).toEqual([
      ['TH:a', 'TH:b'],
      ['TD:1', 'TD:2'],
    ]);

    await load('前');
    await caretAtEndOf('前');
    await paste({ text: 'just text' });
    expect(await lastReport()).toContain('just text');
    expect(await page.locator('.ml-editor-content table').count()).toBe(0);
  });

  test('a BMP is refused with its message while the PNGs are inserted', async () => {
    await load('图');
    await caretAtEndOf('图');
    await paste({
      files: [
        { name: 'a.png', type: 'image/png', base64: PNG_BASE64 },
        { name: 'b.bmp', type: 'image/bmp', base64: 'Qk0eAAAAAAAAABoAAAAMAAAAAQABAAEAGAAAAP8A' },
        { name: 'c.png', type: 'image/png', base64: PNG_BASE64 },
      ],
    });
    await expect.poll(() => page.locator('.ml-editor-content img').count()).toBe(2);
    expect(await page.evaluate(() => window.editorPage.errors)).toEqual(['仅支持粘贴 PNG、JPEG、GIF 或 WebP 图片。']);
    const md = await lastReport();
    expect(md.match(/!\[粘贴的图片\]\(data:image\/png;base64,/g)).toHaveLength(2);
  });

  test('a fragment that clobbers DOM properties is pasted as its text', async () => {
    await load('前');
    await caretAtEndOf('前');
    const errors: string[] = [];
    const onError = (e: Error) => errors.push(e.message);
    page.on('pageerror', onError);
    await paste({ html: '<p>甲</p><form><input name="nodeName"><input name="attributes"></form><p>乙</p>', text: '甲\n乙' });
    page.off('pageerror', onError);
    expect(errors).toEqual([]);
    expect(await lastReport()).toMatch(/甲[\s\S]*乙/);
  });

  test('pasted images keep only the addresses a body allows', async () => {
    await load('前');
    await caretAtEndOf('前');
    await paste({
      html: `<img src="javascript:alert(1)" alt="j"><img src="data:,hello" alt="d"><img src="data:image/png;base64,${PNG_BASE64}" alt="p"><img src="/api/attachments/0b0e9d1c-8f7a-4c61-9f49-2f7e4b1c9a10" alt="a"><p>尾</p>`,
      text: '尾',
    });
    const srcs = await page.evaluate(() => [...document.querySelectorAll('.ml-editor-content img')].map((i) => i.getAttribute('src') ?? ''));
    expect(srcs.some((s) => s.startsWith('javascript:') || s.startsWith('data:,'))).toBe(false);
    expect(srcs).toHaveLength(2);
    expect(await lastReport()).not.toMatch(/javascript:|data:,/);
  });

  test('a foreign table gets pixel column widths and a header row', async () => {
    await load('');
    await editorBox().click();
    await paste({
      html: '<table width="400" style="mso-table-layout:fixed"><colgroup><col width="100"></colgroup><tr><td>x</td><td style="width:3in">y</td></tr><tr><td>1</td><td>2</td></tr></table>',
      text: 'x\ty\n1\t2',
    });
    const md = await lastReport();
    expect(md).toContain('<!-- tbl-geometry: {"cw":[[100],[288]]');
    expect(md).toMatch(/\| x +\| y +\|\n\| -{3,} \| -{3,} \|/);
  });
});

describe('indentation', () => {
  test('on a top-level list the whole list is indented; on a nested item the item moves', async () => {
    await load('- a\n- b');
    await caretAtEndOf('a');
    await toolbar().getByRole('button', { name: '缩进', exact: true }).click();
    expect(await lastReport()).toBe('<!-- ml:indent:1 -->\n- a\n- b\n\n');

    await load('- a\n  - b\n  - c');
    await caretAtEndOf('c');
    await toolbar().getByRole('button', { name: '缩进', exact: true }).click();
    expect(await lastReport()).toBe('- a\n  - b\n    - c\n\n');
    await page.getByRole('button', { name: '减少缩进' }).first().click();
    expect(await lastReport()).toBe('- a\n  - b\n  - c\n\n');
  });

  test('Tab nests a list item and Shift-Tab brings it back', async () => {
    await load('- a\n- b');
    await caretAtEndOf('b');
    await page.keyboard.press('Tab');
    expect(await lastReport()).toBe('- a\n  - b\n\n');
    await page.keyboard.press('Shift+Tab');
    expect(await lastReport()).toBe('- a\n- b\n\n');
  });
});

describe('tables', () => {
  const TABLE = '| h1 | h2 |\n| --- | --- |\n| x |  |\n| y | z |';

  async function cellBox(text: string, row: number) {
    return page.evaluate(
      ([t, r]) => {
        const rows = [...document.querySelectorAll('.ml-editor-content table tr')];
        const cells = [...rows[r].children].filter((c) => /^T[HD]$/.test(c.tagName));
        const cell = cells.find((c) => (c.textContent ?? '').replace(/[⠿⋯]/g, '') === t) ?? cells[0];
        const rect = cell.getBoundingClientRect();
        return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
      },
      [text, row] as const,
    );
  }

  test('merging two cells writes the merge into the geometry marker', async () => {
    await load(TABLE);
    const a = await cellBox('x', 1);
    const b = await cellBox('', 1);
    await page.mouse.move(a.x + 10, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.getByRole('button', { name: '列格式操作' }).first().click();
    await page.getByRole('menuitem', { name: '合并 / 拆分单元格' }).click();
    const md = await lastReport();
    expect(md).toMatch(/<!-- tbl-geometry: \{"cw":\[null,null\],"rh":\[null,null,null\],"m":\[\[1,0,1,2\]\]\} -->/);
    expect(md).toContain('| x ');
  });

  test('the column menu aligns every cell of the column and ticks the current alignment', async () => {
    await load(TABLE);
    await page.getByRole('button', { name: '列格式操作' }).nth(1).click();
    await page.getByRole('menuitemradio', { name: '居中' }).click();
    expect(await lastReport()).toContain('"al":[null,"center"]');
    await page.getByRole('button', { name: '列格式操作' }).nth(1).click();
    expect(await page.getByRole('menuitemradio', { name: '居中' }).getAttribute('aria-checked')).toBe('true');
    await page.keyboard.press('Escape');
    expect(await page.getByRole('menu', { name: '列格式操作' }).count()).toBe(0);
  });

  test('a column resize never goes below 72 px, and the width seeding is not an undo step', async () => {
    await load(TABLE);
    const first = await cellBox('h1', 0);
    await page.mouse.move(first.x + first.width - 2, first.y + first.height / 2);
    await page.mouse.move(first.x + first.width - 1, first.y + first.height / 2);
    await page.mouse.down();
    await page.mouse.move(first.x - 300, first.y + first.height / 2, { steps: 8 });
    await page.mouse.up();
    const md = await lastReport();
    const geometry = JSON.parse(/<!-- tbl-geometry: (.*) -->/.exec(md)![1]) as { cw: number[][] };
    expect(geometry.cw[0]).toEqual([72]);
    expect(geometry.cw[1][0]).toBeGreaterThanOrEqual(72);
    expect((await cellBox('h1', 0)).width).toBeGreaterThanOrEqual(72);

    await page.keyboard.press('Control+z');
    const undone = JSON.parse(/<!-- tbl-geometry: (.*) -->/.exec(await lastReport())![1]) as { cw: number[][] };
    // Undo takes back the drag only: the measured widths given at its start stay.
    expect(undone.cw[0][0]).toBe(Math.max(72, Math.round(first.width)));
    expect(undone.cw[1][0]).toBe(geometry.cw[1][0]);
  });

  test('"增加表" from inside a table inserts a 3 × 3 table after it', async () => {
    await load(TABLE);
    await caretAtEndOf('z');
    await toolbar().getByRole('combobox', { name: '表格操作' }).selectOption({ label: '增加表' });
    await expect.poll(() => page.locator('.ml-editor-content table').count()).toBe(2);
    const shape = await page.evaluate(() => {
      const t = document.querySelectorAll('.ml-editor-content table')[1];
      return [...t.querySelectorAll('tr')].map((r) => [...r.children].filter((c) => /^T[HD]$/.test(c.tagName)).map((c) => c.tagName).join(','));
    });
    expect(shape).toEqual(['TH,TH,TH', 'TD,TD,TD', 'TD,TD,TD']);
    expect(await toolbar().getByRole('combobox', { name: '表格操作' }).inputValue()).toBe('');
  });
});

describe('table gestures', () => {
  const TABLE = '| h1 | h2 |\n| --- | --- |\n| x | y |';

  async function rect(selector: string, index = 0) {
    return page.evaluate(
      ([sel, i]) => {
        const r = document.querySelectorAll(sel)[i].getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, right: r.right, bottom: r.bottom };
      },
      [selector, index] as const,
    );
  }

  test('dragging the handle sideways moves the table; a mostly vertical drag does not', async () => {
    await load(TABLE);
    const handle = await rect('.ml-table-handle');
    const hx = handle.x + handle.width / 2;
    const hy = handle.y + handle.height / 2;
    await page.mouse.move(hx, hy);
    await page.mouse.down();
    await page.mouse.move(hx + 10, hy + 30, { steps: 4 });
    await page.mouse.up();
    expect(await reports()).toEqual([]);

    await page.mouse.move(hx, hy);
    await page.mouse.down();
    await page.mouse.move(hx + 60, hy + 4, { steps: 6 });
    await page.mouse.up();
    expect(await lastReport()).toContain('"x":60');
    expect(await page.evaluate(() => window.editorPage.editor!.state.selection.toJSON().type)).toBe('node');
  });

  test('dragging a row edge sets its height, at least 24 px, as one undo step', async () => {
    await load(TABLE);
    const cell = await rect('.ml-editor-content td');
    await page.mouse.move(cell.x + 20, cell.bottom - 1);
    await page.mouse.down();
    await page.mouse.move(cell.x + 20, cell.bottom + 40, { steps: 5 });
    await page.mouse.up();
    const md = await lastReport();
    const geometry = JSON.parse(/<!-- tbl-geometry: (.*) -->/.exec(md)![1]) as { rh: (number | null)[] };
    expect(geometry.rh[0]).toBeNull();
    expect(geometry.rh[1]).toBe(Math.round(cell.height + 41));

    await page.mouse.move(cell.x + 20, cell.y + cell.height + 40);
    await page.mouse.down();
    await page.mouse.move(cell.x + 20, cell.y - 200, { steps: 5 });
    await page.mouse.up();
    expect(JSON.parse(/<!-- tbl-geometry: (.*) -->/.exec(await lastReport())![1]).rh[1]).toBe(24);
    await page.evaluate(() => window.editorPage.editor!.view.focus());
    await page.keyboard.press('Control+z');
    expect(JSON.parse(/<!-- tbl-geometry: (.*) -->/.exec(await lastReport())![1]).rh[1]).toBe(geometry.rh[1]);
  });

  test('a click right of a table before a list, and a bare press on a column border, leave the body alone', async () => {
    await load(`${TABLE}\n\n- after`);
    const table = await rect('.ml-editor-content table');
    await page.mouse.click(table.right + 40, table.y + table.height / 2);
    await page.waitForTimeout(100);
    const first = await rect('.ml-editor-content th');
    await page.mouse.move(first.right - 2, first.y + first.height / 2);
    await page.mouse.move(first.right - 1, first.y + first.height / 2);
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForTimeout(100);
    expect(await reports()).toEqual([]);
  });

  test('a click right of a table puts the caret after it', async () => {
    await load(`${TABLE}\n\n- after`);
    const table = await rect('.ml-editor-content table');
    await page.mouse.click(table.right + 40, table.y + table.height / 2);
    await page.keyboard.type('z');
    const md = await lastReport();
    expect(md).toMatch(/\| y +\|\n+<span[^>]*>z<\/span>\n\n- after/);
  });
});

describe('format painter and attachments', () => {
  /** Selects a paragraph's text with the mouse. */
  async function dragOver(text: string) {
    const box = await page.getByText(text, { exact: true }).boundingBox();
    if (!box) throw new Error(`no ${text}`);
    await page.mouse.move(box.x + 1, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 1, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
  }

  test('the painter applies the format once to the next selection; a double click keeps it', async () => {
    await load('**粗体源** 普通\n\n目标一\n\n目标二');
    await caretAtEndOf('粗体源 普通');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    const painter = toolbar().getByRole('button', { name: '格式刷' });
    await painter.click();
    expect(await painter.getAttribute('aria-pressed')).toBe('true');
    await dragOver('目标一');
    await expect.poll(lastReport).toContain('**目标一**');
    expect(await painter.getAttribute('aria-pressed')).toBe('false');

    await caretAtEndOf('粗体源 普通');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    await painter.dblclick();
    await dragOver('目标二');
    await expect.poll(lastReport).toContain('**目标二**');
    expect(await painter.getAttribute('aria-pressed')).toBe('true');
    await page.keyboard.press('Escape');
    expect(await painter.getAttribute('aria-pressed')).toBe('false');
  });

  test('chosen files are inserted as links with spaces around them and a file-kind icon', async () => {
    await load('前后');
    await page.evaluate(() => window.editorPage.editor!.chain().focus().setTextSelection(2).run());
    await page.getByLabel('选择附件').setInputFiles([
      { name: '报告.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') },
      { name: 'data.xyz', mimeType: 'application/octet-stream', buffer: Buffer.from('12345') },
    ]);
    await expect.poll(lastReport).toContain('[data.xyz]');
    const md = await lastReport();
    expect(md).toBe('前 [报告.pdf](/api/attachments/00000000-0000-4000-8000-000000000008) [data.xyz](/api/attachments/00000000-0000-4000-8000-000000000005) 后');
    expect(await page.locator('.ml-file-icon').allTextContents()).toEqual(['PDF', 'FILE']);
    expect(await editorBox().getAttribute('contenteditable')).toBe('true');
  });
});

describe('links', () => {
  const PDF = '/api/attachments/0b5a2f7e-3c1d-4e8f-9a6b-2d4c6e8f0a1b';
  const ZIP = '/api/attachments/1c6b3a8f-4d2e-4f9a-8b7c-3e5d7f9a1b2c';

  test('attachment links: a click does nothing, a double click previews a PDF, the menu saves', async () => {
    await load(`看 [报告.pdf](${PDF}) 和 [包.zip](${ZIP}) 与 [网页](https://example.com/x)`);
    expect(await page.locator('.ml-file-icon').allTextContents()).toEqual(['PDF', 'ZIP']);
    await page.getByText('报告.pdf').click();
    expect(page.url()).toBe(site.url);

    await page.getByText('报告.pdf').dblclick();
    const dialog = page.getByRole('dialog', { name: '附件预览：报告.pdf' });
    await expect.poll(() => dialog.count()).toBe(1);
    await page.getByRole('button', { name: '关闭预览' }).click();
    await expect.poll(() => dialog.count()).toBe(0);

    // Another kind downloads; here the read fails and the failure reaches the page.
    await page.getByText('包.zip').dblclick();
    await expect.poll(() => page.evaluate(() => window.editorPage.errors.length)).toBe(1);

    await page.getByText('包.zip').click({ button: 'right' });
    await page.getByRole('menu', { name: '附件操作' }).getByRole('menuitem', { name: '另存为' }).click();
    await expect.poll(() => page.evaluate(() => window.editorPage.errors.length)).toBe(2);
  });

  test('a link titled "分享来源" opens in a new window; other links stay put while editing', async () => {
    await load('[来源](https://example.com/a "分享来源") 与 [别处](https://example.com/b)');
    await context.route('https://example.com/**', (route) => route.fulfill({ body: 'ok', contentType: 'text/plain' }));
    const popup = context.waitForEvent('page', { timeout: 5000 });
    await page.getByText('来源').click();
    const opened = await popup;
    await opened.waitForLoadState();
    expect(opened.url()).toBe('https://example.com/a');
    expect(await opened.evaluate(() => window.opener)).toBeNull();
    await opened.close();

    await page.getByText('别处').click();
    await page.waitForTimeout(200);
    expect(context.pages()).toHaveLength(1);
    expect(page.url()).toBe(site.url);
  });
});

describe('input-method guard', () => {
  // The page plays an input method: it starts a composition, lets the composed
  // text arrive with the caret put somewhere else, and ends the composition.
  async function compose(options: { wrongCaret: number; alsoDeleteAfter?: boolean }) {
    return page.evaluate(async ({ wrongCaret, alsoDeleteAfter }) => {
      const editor = window.editorPage.editor!;
      const view = editor.view;
      view.focus();
      const start = editor.state.selection.head;
      view.dom.dispatchEvent(new CompositionEvent('compositionstart', { data: '', bubbles: true }));
      let tr = view.state.tr.insertText('中', start);
      if (alsoDeleteAfter) tr = tr.delete(start + 1, start + 3);
      const Sel = view.state.selection.constructor as unknown as { create: (doc: unknown, pos: number) => unknown };
      tr.setSelection(Sel.create(tr.doc, wrongCaret) as never);
      view.dispatch(tr);
      view.dom.dispatchEvent(new CompositionEvent('compositionend', { data: '中', bubbles: true }));
      await new Promise((r) => setTimeout(r, 60));
      return { start, head: view.state.selection.head, text: view.state.doc.textContent };
    }, options);
  }

  test('the caret goes back after the composed text when the text after it is intact', async () => {
    await load('abcdef');
    await caretAtEndOf('abcdef');
    await page.evaluate(() => window.editorPage.editor!.commands.setTextSelection(4));
    const result = await compose({ wrongCaret: 1 });
    expect(result.text).toBe('abc中def');
    expect(result.head).toBe(result.start + 1);
  });

  test('the caret is left alone when the text after it changed', async () => {
    await load('abcdef');
    await caretAtEndOf('abcdef');
    await page.evaluate(() => window.editorPage.editor!.commands.setTextSelection(4));
    const result = await compose({ wrongCaret: 1, alsoDeleteAfter: true });
    expect(result.text).toBe('abc中f');
    expect(result.head).toBe(1);
  });

  test('after a good landing a stray caret move is corrected until a key is pressed', async () => {
    await load('abcdef');
    await caretAtEndOf('abcdef');
    await page.evaluate(() => window.editorPage.editor!.commands.setTextSelection(4));
    const landed = await compose({ wrongCaret: 5 });
    expect(landed.head).toBe(5);
    const afterStray = await page.evaluate(() => {
      const editor = window.editorPage.editor!;
      editor.commands.setTextSelection(2);
      return editor.state.selection.head;
    });
    expect(afterStray).toBe(5);
    await page.keyboard.press('Shift');
    const afterKey = await page.evaluate(() => {
      const editor = window.editorPage.editor!;
      editor.commands.setTextSelection(2);
      return editor.state.selection.head;
    });
    expect(afterKey).toBe(2);
  });
});

describe('smaller aids', () => {
  test('"@" in a task item shows the due-date hint', async () => {
    await load('- [ ] 买菜');
    await caretAtEndOf('买菜');
    await page.keyboard.type(' @');
    await expect.poll(() => page.locator('.ml-due-hint').textContent()).toBe('due(YYYY-MM-DD)');
    await page.keyboard.type('x');
    expect(await page.locator('.ml-due-hint').count()).toBe(0);
  });

  test('a task item brought into view is highlighted, then the page is told', async () => {
    await load('- [ ] one\n- [ ] two\n\ntext\n\n- [x] three');
    await page.evaluate(() => window.editorPage.focusTask(3));
    await expect.poll(() => page.locator('.ml-task-focus').textContent()).toContain('three');
    await expect.poll(() => page.evaluate(() => window.editorPage.taskFocused), { timeout: 5000 }).toBe(1);
    expect(await page.locator('.ml-task-focus').count()).toBe(0);
  });

  test('read-only mode has no toolbar and no editing', async () => {
    await load('只读');
    await page.evaluate(() => window.editorPage.setReadOnly(true));
    await expect.poll(() => page.getByRole('toolbar', { name: '文本格式' }).count()).toBe(0);
    expect(await editorBox().getAttribute('contenteditable')).toBe('false');
    await page.evaluate(() => window.editorPage.setReadOnly(false));
    await expect.poll(() => page.getByRole('toolbar', { name: '文本格式' }).count()).toBe(1);
  });
});
