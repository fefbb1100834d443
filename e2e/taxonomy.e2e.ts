import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { apiLogin, createVerifiedAccount } from './support/account';
import { api, createNote, openFromRecent, openMain, useSessionCookie } from './support/app';
import { artifactsDir, launchBrowser, newContext } from './support/browser';
import { startService, type RunningService } from './support/service';

// Topics and tags in the main window against the real service: the tree is
// built and rearranged in the left column, a note is filed in its card, and
// the search view is filtered by each topic and tag.

let service: RunningService;
let browser: Browser;

beforeAll(async () => {
  service = await startService();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

interface Topic {
  id: string;
  name: string;
  parent_id: string | null;
  note_count: number;
}

async function shot(page: Page, name: string): Promise<void> {
  const dir = path.join(artifactsDir, 'board');
  await mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`), animations: 'disabled' });
}

function tree(page: Page) {
  return page.getByRole('region', { name: '主题树' });
}

async function createTopic(page: Page, name: string): Promise<void> {
  await tree(page).getByRole('textbox', { name: '新主题名称' }).fill(name);
  await tree(page).getByRole('button', { name: '创建主题' }).click();
  await tree(page).getByRole('button', { name: new RegExp(`^筛选主题 ${name}，`) }).waitFor();
}

/** Clicks a check box whose state follows the service's answer, and waits for it. */
async function tick(box: Locator): Promise<void> {
  await box.click();
  await expect.poll(() => box.isChecked()).toBe(true);
}

async function selectTopic(page: Page, name: string): Promise<void> {
  await tree(page).getByRole('button', { name: new RegExp(`^筛选主题 ${name}，`) }).click();
}

describe('topics and tags', () => {
  it('builds a tree three deep, moves a topic by drag and drop, files a note and filters the search by each', async () => {
    const user = await createVerifiedAccount(service);
    const cookie = await apiLogin(service, user);
    const note = await createNote(service, cookie, '京都游记', '清水寺');
    await createNote(service, cookie, '无关笔记', '别的内容');
    const context = await newContext(browser);
    await useSessionCookie(context, service, cookie);
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error('page error:', error));
    page.on('dialog', (dialog) => void dialog.accept(dialog.type() === 'prompt' ? '旅途' : undefined));
    await openMain(page, service);

    // 生活 > 旅行 > 日本, and 工作 at the top level.
    await tree(page).getByText('还没有主题').waitFor();
    await createTopic(page, '生活');
    await selectTopic(page, '生活');
    await expect(tree(page).getByRole('textbox', { name: '新主题名称' }).getAttribute('placeholder')).resolves.toBe('在「生活」下添加');
    await createTopic(page, '旅行');
    await selectTopic(page, '旅行');
    await createTopic(page, '日本');
    await selectTopic(page, '旅行'); // selecting the selected topic clears the filter
    await expect(tree(page).getByRole('textbox', { name: '新主题名称' }).getAttribute('placeholder')).resolves.toBe('添加主题');
    await createTopic(page, '工作');
    await tree(page).getByRole('textbox', { name: '新标签名称' }).fill('读书');
    await tree(page).getByRole('button', { name: '创建标签' }).click();
    await tree(page).getByRole('button', { name: '读书', exact: true }).waitFor();

    let topics = await api<Topic[]>(service, cookie, 'GET', '/api/taxonomy/topics');
    const byName = (name: string) => topics.find((t) => t.name === name) as Topic;
    expect(byName('旅行').parent_id).toBe(byName('生活').id);
    expect(byName('日本').parent_id).toBe(byName('旅行').id);
    expect(byName('工作').parent_id).toBeNull();

    // Drag 工作 into 生活.
    await tree(page)
      .locator(`[data-topic-row="${byName('工作').id}"]`)
      .dragTo(tree(page).locator(`[data-topic-row="${byName('生活').id}"]`));
    await expect
      .poll(async () => (await api<Topic[]>(service, cookie, 'GET', '/api/taxonomy/topics')).find((t) => t.name === '工作')?.parent_id)
      .toBe(byName('生活').id);
    // Dropping a topic onto its own descendant sends nothing.
    await tree(page)
      .locator(`[data-topic-row="${byName('生活').id}"]`)
      .dragTo(tree(page).locator(`[data-topic-row="${byName('旅行').id}"]`));
    // The handle moves by keyboard too: 工作 goes up before 旅行.
    await tree(page).getByRole('button', { name: '长按后拖动主题以调整顺序或归属：工作' }).press('ArrowUp');
    await expect
      .poll(async () => {
        const list = await api<(Topic & { sort_order: number })[]>(service, cookie, 'GET', '/api/taxonomy/topics');
        return list.filter((t) => t.parent_id === byName('生活').id).sort((a, b) => a.sort_order - b.sort_order).map((t) => t.name);
      })
      .toEqual(['工作', '旅行']);
    topics = await api<Topic[]>(service, cookie, 'GET', '/api/taxonomy/topics');
    expect(byName('生活').parent_id).toBeNull();
    await shot(page, 'left-column-1280');

    // File the note under 日本 and tag it, in the note card.
    await openFromRecent(page, '京都游记');
    const editor = page.getByRole('group', { name: '笔记主题和标签' });
    await editor.getByRole('button', { name: '展开主题与标签' }).click();
    await tick(editor.getByRole('checkbox', { name: '顶级主题：生活' }));
    await tick(editor.getByRole('checkbox', { name: '二级主题：生活 / 旅行' }));
    await tick(editor.getByRole('checkbox', { name: '三级主题：生活 / 旅行 / 日本' }));
    await tick(editor.getByRole('checkbox', { name: '读书', exact: true }));
    await expect
      .poll(async () => api<{ topic_ids: string[]; tag_ids: string[] }>(service, cookie, 'GET', `/api/notes/${note.id}/taxonomy`))
      .toEqual({ topic_ids: expect.arrayContaining([byName('日本').id]), tag_ids: [expect.any(String)] });
    await expect(editor.getByRole('group', { name: '已选主题' }).textContent()).resolves.toContain('生活 / 旅行 / 日本');
    // The card took the new revision: a title change then saves without a conflict.
    const rev = (await api<{ rev: number }>(service, cookie, 'GET', `/api/notes/${note.id}`)).rev;
    expect(rev).toBe(5);
    await page.getByText(`版本 ${rev}`).waitFor();

    // Each topic on the path and the tag filter the search to this note.
    for (const name of ['生活', '旅行', '日本']) {
      await selectTopic(page, name);
      const list = page.getByRole('region', { name: '搜索笔记' });
      await list.getByRole('button', { name: /京都游记/ }).waitFor();
      expect(await list.getByRole('button', { name: /无关笔记/ }).count()).toBe(0);
      await selectTopic(page, name);
    }
    await tree(page).getByRole('button', { name: '读书', exact: true }).click();
    await page.getByRole('region', { name: '搜索笔记' }).getByRole('button', { name: /京都游记/ }).waitFor();
    await tree(page).getByRole('button', { name: '读书', exact: true }).click();
    await selectTopic(page, '工作');
    await page.getByRole('region', { name: '搜索笔记' }).getByText('没有找到匹配的笔记').waitFor();

    // The count on the row takes in the descendants.
    await tree(page).getByRole('button', { name: '筛选主题 生活，含全部后代共 1 篇未删除笔记' }).waitFor();

    // Renaming asks for the name; deleting the filtered topic clears the filter.
    await tree(page).getByRole('button', { name: '重命名主题 旅行' }).click();
    await tree(page).getByRole('button', { name: /^筛选主题 旅途，/ }).waitFor();
    await selectTopic(page, '旅途');
    await tree(page).getByRole('button', { name: '删除主题 旅途' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: '删除主题' }).click();
    await expect
      .poll(async () => (await api<Topic[]>(service, cookie, 'GET', '/api/taxonomy/topics')).map((t) => t.name).sort())
      .toEqual(['工作', '生活']);
    await expect.poll(async () => tree(page).locator('[aria-pressed="true"]').count()).toBe(0);

    const narrow = await newContext(browser, { width: 390, height: 844 });
    await useSessionCookie(narrow, service, cookie);
    const phone = await narrow.newPage();
    await openMain(phone, service);
    await phone.getByRole('button', { name: '打开日历和主题树' }).click();
    await tree(phone).getByRole('button', { name: /^筛选主题 生活，/ }).waitFor();
    await shot(phone, 'left-column-390');
    await narrow.close();
    await context.close();
  });
});
