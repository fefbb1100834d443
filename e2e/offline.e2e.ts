import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { apiLogin, createVerifiedAccount, uniqueUser, type TestUser } from './support/account';
import { launchBrowser, launchPersistent, newContext, screenshot } from './support/browser';
import * as app from './support/app';
import type { Note } from './support/app';
import { startService, type RunningService } from './support/service';

// Working without the service: edits and new notes go to the local draft
// queue, survive a reload, and reach the service exactly once when it is
// back; conflicts with changes made elsewhere are settled in the queue.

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

// The shared app helpers, bound to this file's service.
const api = <T>(cookie: string, method: string, p: string, body?: unknown) => app.api<T>(service, cookie, method, p, body);
const createNote = (cookie: string, title: string, body_md: string) => app.createNote(service, cookie, title, body_md);
const setAutosaveInterval = (cookie: string, seconds: number) => app.setAutosaveInterval(service, cookie, seconds);
const dayNotes = (cookie: string) => app.recentDayNotes(service, cookie);
const servePageFromDist = (context: BrowserContext) => app.servePageFromDist(context, service);
const signIn = (context: BrowserContext, cookie: string) => app.useSessionCookie(context, service, cookie);
const openMain = (page: Page) => app.openMain(page, service);
const { today, words, openFromRecent } = app;

async function queueEntryCount(page: Page): Promise<string> {
  await page.getByRole('button', { name: /^账户设置：/ }).click();
  const entry = page.getByRole('button', { name: /^本地同步队列，\d+ 条$/ });
  await entry.waitFor();
  const text = (await entry.textContent()) ?? '';
  await page.getByRole('button', { name: '关闭账户设置' }).click();
  return text;
}

async function openQueue(page: Page) {
  await page.getByRole('button', { name: /^账户设置：/ }).click();
  await page.getByRole('button', { name: /^本地同步队列，\d+ 条$/ }).click();
  const panel = page.getByRole('dialog', { name: '本地同步队列' });
  await panel.waitFor();
  return panel;
}

async function confirmDialog(page: Page, title: string, confirmLabel: string): Promise<void> {
  const dialog = page.getByRole('dialog', { name: title }).or(page.getByRole('alertdialog', { name: title }));
  await dialog.getByRole('button', { name: confirmLabel, exact: true }).click();
}

/** Runs the replay triggers of the page as the platform would (focus). */
async function nudgeReplay(page: Page): Promise<void> {
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
}

describe('offline editing against the real service', () => {
  let user: TestUser;
  let cookie: string;
  let context: BrowserContext;
  let page: Page;

  beforeAll(async () => {
    user = await createVerifiedAccount(service, uniqueUser('offline'));
    cookie = await apiLogin(service, user);
    await setAutosaveInterval(cookie, 5);
    ({ context } = await launchPersistent());
    await servePageFromDist(context);
    await signIn(context, cookie);
    page = context.pages()[0] ?? (await context.newPage());
    page.on('pageerror', (error) => console.error('page error:', error));
  });

  afterAll(async () => {
    await context?.close();
  });

  it('queues an edit and a new note while the service is down, keeps them over a reload, sends each once', async () => {
    const seeded = await createNote(cookie, '离线前的笔记', '原始正文');
    await openMain(page);
    await openFromRecent(page, '离线前的笔记');

    await service.stop();

    await page.getByLabel('Markdown 正文').fill('离线时改过的正文');
    await expect.poll(() => page.getByText('已存入本地草稿队列，联网后同步').count(), { timeout: 20_000 }).toBe(1);
    await expect.poll(() => page.getByText('当前无法连接服务端，更改已保存在本地草稿队列。').count()).toBe(1);

    await page.getByRole('button', { name: '新建笔记' }).first().click();
    await page.getByLabel('笔记标题').fill('离线新建的笔记');
    await page.getByLabel('Markdown 正文').fill('没有网络时写下的内容');
    await expect.poll(() => page.getByText('当前无法连接服务端，笔记已保存在本地草稿队列。').count(), { timeout: 20_000 }).toBe(1);
    await expect.poll(() => page.getByText('已存入本地草稿队列，联网后同步').count()).toBe(1);

    await page.reload();
    await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
    expect(await queueEntryCount(page)).toBe('本地同步队列（2）');
    const panel = await openQueue(page);
    await expect.poll(() => panel.getByText('当前离线，笔记草稿和待办操作保存在本设备，联网后可同步。').count()).toBe(1);
    await expect.poll(() => panel.getByText(/^离线新建笔记 · /).count()).toBe(1);
    await expect.poll(() => panel.getByText(/^更新笔记 · base_rev 1 · /).count()).toBe(1);
    await expect.poll(() => panel.getByText('等待同步').count()).toBe(2);
    await screenshot(page, 'offline-queue-while-down');
    await page.getByRole('button', { name: '关闭草稿队列' }).click();

    await service.start();
    // The platform's connectivity events: the session is read again and the replay runs.
    await context.setOffline(true);
    await context.setOffline(false);

    await expect
      .poll(async () => words((await api<Note>(cookie, 'GET', `/api/notes/${seeded.id}`)).body_md), { timeout: 40_000 })
      .toBe('离线时改过的正文');
    await expect.poll(async () => (await dayNotes(cookie)).filter((n) => n.title === '离线新建的笔记').length, { timeout: 40_000 }).toBe(1);
    expect((await api<Note>(cookie, 'GET', `/api/notes/${seeded.id}`)).rev).toBe(2);
    await expect.poll(() => queueEntryCount(page), { timeout: 20_000 }).toBe('本地同步队列（0）');
    // Another pass sends nothing twice.
    await nudgeReplay(page);
    await page.waitForTimeout(1_000);
    const notes = await dayNotes(cookie);
    expect(notes.filter((n) => n.title === '离线新建的笔记')).toHaveLength(1);
    expect(notes.find((n) => n.id === seeded.id)?.rev).toBe(2);
  });

  it('shows conflicts with changes made elsewhere and settles each by its action', async () => {
    const a = await createNote(cookie, '冲突甲', '甲的原文');
    const b = await createNote(cookie, '冲突乙', '乙的原文');
    const c = await createNote(cookie, '冲突丙', '丙的原文');
    await openMain(page);

    // Writes from this page cannot reach the service for now.
    let blockWrites = true;
    await page.route(`${service.origin}/api/notes/*`, (route) =>
      (blockWrites && route.request().method() === 'PATCH' ? route.abort('connectionrefused') : route.continue()).catch(() => {}),
    );
    for (const [note, text] of [[a, '甲：本机的改动'], [b, '乙：本机的改动'], [c, '丙：本机的改动']] as const) {
      await openFromRecent(page, note.title);
      await page.getByLabel('Markdown 正文').fill(text);
      await page.getByRole('button', { name: '保存', exact: true }).click();
      await expect.poll(() => page.getByText('当前无法连接服务端，更改已保存在本地草稿队列。').count()).toBe(1);
    }

    // Meanwhile, in a second browser context, the same notes change first.
    const other = await newContext(browser);
    const otherCookie = await apiLogin(service, user);
    const headers = { 'Content-Type': 'application/json', Cookie: otherCookie };
    for (const [note, text] of [[a, '甲：另一处的改动'], [b, '乙：另一处的改动']] as const) {
      const res = await other.request.patch(`${service.origin}/api/notes/${note.id}`, {
        headers,
        data: { expected_rev: 1, completion_date: today(), title: note.title, body_md: text, note_date: today() },
      });
      expect(res.status()).toBe(200);
    }
    const trashed = await other.request.delete(`${service.origin}/api/notes/${c.id}`, { headers, data: { expected_rev: 1 } });
    expect(trashed.status()).toBe(200);
    await other.close();

    blockWrites = false;
    await nudgeReplay(page);
    const panel = await openQueue(page);
    await expect.poll(() => panel.getByText('需处理冲突').count(), { timeout: 30_000 }).toBe(3);
    await expect.poll(() => panel.getByText('已同步 0 条，3 条待办或笔记操作需要处理冲突。').count()).toBe(1);
    const entry = (title: string) => panel.getByRole('listitem', { name: title });
    await expect.poll(() => entry('冲突甲').getByText('服务端最新版本 · v2').count()).toBe(1);
    await expect.poll(() => entry('冲突丙').getByText('暂时无法读取服务端版本').count()).toBe(1);
    await screenshot(page, 'offline-queue-conflicts');

    // "采用服务端版本": the draft goes, the service keeps its text.
    await entry('冲突甲').getByRole('button', { name: '采用服务端版本' }).click();
    await confirmDialog(page, '采用服务端版本？', '采用服务端版本');
    await expect.poll(() => panel.getByText('已采用服务端版本，本地草稿已放弃。').count()).toBe(1);
    expect(await api<Note>(cookie, 'GET', `/api/notes/${a.id}`)).toMatchObject({ body_md: '甲：另一处的改动', rev: 2 });

    // "确认后用本地草稿覆盖": sent again on the service's revision.
    await entry('冲突乙').getByRole('button', { name: '确认后用本地草稿覆盖' }).click();
    await confirmDialog(page, '覆盖服务端版本？', '确认覆盖');
    await expect
      .poll(async () => words((await api<Note>(cookie, 'GET', `/api/notes/${b.id}`)).body_md), { timeout: 20_000 })
      .toBe('乙：本机的改动');
    expect((await api<Note>(cookie, 'GET', `/api/notes/${b.id}`)).rev).toBe(3);

    // "作为新笔记保留": the note is in the recycle bin; the text becomes a new note.
    await entry('冲突丙').getByRole('button', { name: '作为新笔记保留' }).click();
    await confirmDialog(page, '另存为新笔记？', '另存为新笔记');
    await expect
      .poll(async () => (await dayNotes(cookie)).filter((n) => n.id !== c.id && words(n.body_md) === '丙：本机的改动').length, { timeout: 20_000 })
      .toBe(1);
    expect((await api<Note>(cookie, 'GET', `/api/notes/${c.id}`)).deleted_at).not.toBeNull();
    await expect.poll(() => panel.getByText('没有等待同步的内容。').count(), { timeout: 20_000 }).toBe(1);
    await page.unroute(`${service.origin}/api/notes/*`);
  });

  it('leaves offline mode when the service comes back, with no change of network', async () => {
    const banner = () => page.getByText('离线模式：最近 90 天和收藏可只读浏览；保存的更改进入本地草稿队列。').count();
    await openMain(page);
    await service.stop();
    let down = true;
    try {
      await page.reload();
      await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
      await expect.poll(banner).toBe(1);

      await service.start();
      down = false;
      // Only what a user does anyway: come back to the window (a focus that
      // lands while a read is under way is passed over, so focus again).
      await expect
        .poll(async () => {
          await nudgeReplay(page);
          return banner();
        })
        .toBe(0);
    } finally {
      if (down) await service.start();
    }
  });
});

describe('closing the browser while a replay is sending', () => {
  it('loses nothing and duplicates nothing after a restart', async () => {
    const user = await createVerifiedAccount(service, uniqueUser('killed'));
    const cookie = await apiLogin(service, user);
    const first = await launchPersistent();
    await servePageFromDist(first.context);
    await signIn(first.context, cookie);
    const page = first.context.pages()[0] ?? (await first.context.newPage());
    await openMain(page);
    await page.getByRole('button', { name: '最近修改' }).click();

    // The first create cannot reach the service: it is queued.
    let mode: 'refuse' | 'swallow' = 'refuse';
    let sent: () => void = () => {};
    const sentOnce = new Promise<void>((resolve) => (sent = resolve));
    await page.route(`${service.origin}/api/notes`, async (route) => {
      if (route.request().method() !== 'POST') return route.continue().catch(() => {});
      if (mode === 'refuse') return route.abort('connectionrefused').catch(() => {});
      // The service takes the note; its answer never reaches the page.
      await route.fetch();
      sent();
    });
    await page.getByRole('button', { name: '新建笔记' }).first().click();
    await page.getByLabel('笔记标题').fill('关窗时正在发送');
    await page.getByLabel('Markdown 正文').fill('这条笔记只应出现一次');
    await page.getByRole('button', { name: '保存', exact: true }).click();
    await expect.poll(() => page.getByText('当前无法连接服务端，笔记已保存在本地草稿队列。').count()).toBe(1);

    mode = 'swallow';
    await nudgeReplay(page);
    await sentOnce;
    await first.context.close(); // the window closes mid-send

    const notes = await dayNotes(cookie);
    expect(notes.filter((n) => n.title === '关窗时正在发送')).toHaveLength(1);

    // Restart on the same profile, a little over a minute later: the stale
    // claim is taken back and the replay recognises the note it already made.
    const again = await launchPersistent(first.userDataDir);
    await servePageFromDist(again.context);
    const page2 = again.context.pages()[0] ?? (await again.context.newPage());
    await page2.clock.install({ time: Date.now() + 120_000 });
    await openMain(page2);
    await expect.poll(() => queueEntryCount(page2), { timeout: 40_000 }).toBe('本地同步队列（0）');
    const after = await dayNotes(cookie);
    expect(after.filter((n) => n.title === '关窗时正在发送')).toHaveLength(1);
    expect(after.find((n) => n.title === '关窗时正在发送')?.body_md).toContain('这条笔记只应出现一次');
    await again.context.close();
  });
});
