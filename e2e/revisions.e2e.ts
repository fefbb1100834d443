// Revision history in Chromium against the real note service: the dialog lists
// the open note's revisions, compares one with the current version, refuses a
// restore made on a stale revision, and a restore replaces the editor's text.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { apiLogin, createVerifiedAccount, uniqueUser } from './support/account';
import { api, createNote, openFromRecent, openMain, useSessionCookie, type Note } from './support/app';
import { launchBrowser, newContext, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';

let service: RunningService;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let cookie: string;
let note: Note;

const TITLE = '版本测试';

beforeAll(async () => {
  service = await startService();
  browser = await launchBrowser();
  const user = await createVerifiedAccount(service, uniqueUser('revisions'));
  cookie = await apiLogin(service, user);
  note = await createNote(service, cookie, TITLE, '第一版正文');
  note = await api<Note>(service, cookie, 'PATCH', `/api/notes/${note.id}`, { expected_rev: 1, body_md: '第二版正文' });
  context = await newContext(browser);
  await useSessionCookie(context, service, cookie);
  page = await context.newPage();
  page.on('pageerror', (error) => console.error('page error:', error));
  await openMain(page, service);
  await openFromRecent(page, TITLE);
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await service?.stop();
});

const dialog = () => page.getByRole('dialog', { name: '版本历史' });

/** The entry sits in account settings, under "笔记查看和编辑" › "版本管理". */
async function openRevisionHistory(): Promise<void> {
  await page.getByRole('button', { name: /^账户设置：/ }).click();
  await page.getByRole('button', { name: '笔记查看和编辑' }).click();
  await page.getByRole('button', { name: '版本管理' }).click();
  await page.getByRole('button', { name: '打开当前笔记的版本历史' }).click();
}
const editorText = () => page.getByRole('textbox', { name: 'Markdown 正文' }).innerText();

describe('revision history', () => {
  it('lists, compares and restores a revision into the editor', async () => {
    await openRevisionHistory();
    await expect.poll(() => dialog().getByText('共 2 个版本').isVisible()).toBe(true);
    const first = dialog().getByRole('listitem', { name: '版本 1' });
    const current = dialog().getByRole('listitem', { name: '版本 2' });
    expect(await current.getByRole('button', { name: '恢复到此版本' }).isDisabled()).toBe(true);
    expect(await current.getByRole('button', { name: '与当前版本对比' }).count()).toBe(0);

    await first.getByRole('button', { name: '与当前版本对比' }).click();
    const compare = dialog().getByRole('region', { name: '当前版本与版本 1 对比' });
    expect(await compare.innerText()).toContain('第一版正文');
    expect(await compare.innerText()).toContain('第二版正文');

    // Another device saves the note meanwhile: the restore is refused, the editor unchanged.
    await api(service, cookie, 'PATCH', `/api/notes/${note.id}`, { expected_rev: 2, title: TITLE, body_md: '别处的修改' });
    await first.getByRole('button', { name: '恢复到此版本' }).click();
    await page.getByRole('alertdialog', { name: '恢复到版本 1？' }).getByRole('button', { name: '恢复此版本' }).click();
    await expect.poll(() => dialog().getByRole('alert').innerText()).toBe('笔记已在其他位置更新。请关闭历史记录并重新打开，再选择版本。');
    expect(await editorText()).toContain('第二版正文');
    await screenshot(page, 'revisions-conflict');
    await dialog().getByRole('button', { name: '关闭版本历史' }).click();

    // Reopened on the current note, the restore goes through.
    await page.reload();
    await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
    await openFromRecent(page, TITLE);
    await expect.poll(editorText).toContain('别处的修改');
    await openRevisionHistory();
    await expect.poll(() => dialog().getByText('共 3 个版本').isVisible()).toBe(true);
    await dialog().getByRole('listitem', { name: '版本 1' }).getByRole('button', { name: '恢复到此版本' }).click();
    await page.getByRole('alertdialog', { name: '恢复到版本 1？' }).getByRole('button', { name: '恢复此版本' }).click();
    await expect.poll(() => dialog().count()).toBe(0);
    await expect.poll(editorText).toContain('第一版正文');
    const stored = await api<Note>(service, cookie, 'GET', `/api/notes/${note.id}`);
    expect(stored).toMatchObject({ rev: 4, body_md: '第一版正文' });
  });
});
