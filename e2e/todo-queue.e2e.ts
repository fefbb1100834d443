import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { apiLogin, createVerifiedAccount, uniqueUser } from './support/account';
import * as app from './support/app';
import { launchPersistent, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';

// The todo command queue of the desktop shell in Chromium against the real
// note service. The page is given a stand-in for the desktop host's bridge,
// so it runs as the desktop client does (full local copy, queued todo
// writes); the profile is kept on disk so a restart keeps the queue.
//   - with the service stopped, a completion, a pin and a schedule are queued
//     from the todo centre; after a restart with the service back each
//     reaches the service once, in order;
//   - a queued write made stale from elsewhere becomes a conflict in the
//     local sync queue and holds the note's later command; reviewed, it is
//     retried on the latest revision or cleared as already applied, and the
//     queue ends empty with the service right.

let service: RunningService;

beforeAll(async () => {
  service = await startService();
});

afterAll(async () => {
  await service?.stop();
});

const HOST_STAND_IN = () => {
  (window as unknown as { __MELLORA_HOST__: unknown }).__MELLORA_HOST__ = {
    invoke: async () => null,
    listen: () => () => {},
  };
};

interface Note {
  id: string;
  body_md: string;
  rev: number;
}

interface Write {
  method: string;
  path: string;
  operationId: string;
}

async function desktopPage(cookie: string, profile?: string): Promise<{ context: BrowserContext; page: Page; profile: string; writes: Write[] }> {
  const { context, userDataDir } = await launchPersistent(profile);
  await context.addInitScript(HOST_STAND_IN);
  await app.servePageFromDist(context, service);
  await app.useSessionCookie(context, service, cookie);
  const writes: Write[] = [];
  // Every todo write the page sends to the service, in order.
  await context.route(/\/api\/(notes\/[^/]+\/todos\/|todos\/history\/[^/]+\/reopen)/, async (route) => {
    const request = route.request();
    const body = request.postDataJSON() as { operation_id?: string } | null;
    writes.push({ method: request.method(), path: new URL(request.url()).pathname, operationId: body?.operation_id ?? '' });
    await route.continue().catch(() => {});
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (error) => console.error('page error:', error));
  return { context, page, profile: userDataDir, writes };
}

async function openMain(page: Page): Promise<void> {
  await app.openMain(page, service);
}

async function openQueue(page: Page) {
  await page.getByRole('button', { name: /^账户设置：/ }).click();
  await page.getByRole('button', { name: /^本地同步队列，\d+ 条$/ }).click();
  const panel = page.getByRole('dialog', { name: '本地同步队列' });
  await panel.waitFor();
  return panel;
}

async function confirm(page: Page, title: string, label: string): Promise<void> {
  const dialog = page.getByRole('dialog', { name: title }).or(page.getByRole('alertdialog', { name: title }));
  await dialog.getByRole('button', { name: label, exact: true }).click();
}

/** Waits until the full copy holds the account (its baseline and the note's todos). */
async function fullCopyReady(page: Page, text: string): Promise<void> {
  await app.fullCopyHolds(page, 'todos', 'text', text);
}

const centre = (page: Page) => page.getByRole('region', { name: '待办事项' }).first();

describe('todo command queue in the desktop shell', () => {
  it('queues three writes while the service is down and sends each once, in order, after a restart', async () => {
    const user = await createVerifiedAccount(service, uniqueUser('todoqueue'));
    const cookie = await apiLogin(service, user);
    const day = app.today();
    const note = await app.api<Note>(service, cookie, 'POST', '/api/notes', {
      title: '本周安排',
      body_md: '- [ ] 交水费\n- [ ] 订机票\n- [ ] 写年终总结\n',
      note_date: day,
      client_draft_id: crypto.randomUUID(),
    });

    const first = await desktopPage(cookie);
    await openMain(first.page);
    await fullCopyReady(first.page, '写年终总结');

    await service.stop();
    let down = true;
    try {
      await first.page.reload();
      await first.page.getByRole('navigation', { name: '笔记视图' }).waitFor();
      const queued = () => centre(first.page).getByText('待办操作已保存到本地队列，联网后自动同步。').count();

      await centre(first.page).getByRole('checkbox', { name: '完成「交水费」' }).click();
      await expect.poll(queued).toBe(1);

      await centre(first.page).getByRole('button', { name: '打开待办设置：订机票' }).click();
      await first.page.getByRole('button', { name: '将「订机票」置顶' }).click();
      await expect.poll(() => centre(first.page).getByText('2 条待办操作保存在本机队列。').count()).toBe(1);

      await centre(first.page).getByRole('button', { name: '打开待办设置：写年终总结' }).click();
      const schedule = first.page.getByRole('form', { name: '调整待办排期与备注' });
      await schedule.getByLabel('截止日期').fill(day);
      await schedule.getByRole('button', { name: '保存排期' }).click();
      await expect.poll(() => centre(first.page).getByText('3 条待办操作保存在本机队列。').count()).toBe(1);
      await screenshot(first.page, 'todoviews/desktop-queued-offline');
      expect(first.writes).toEqual([]);
      await first.context.close();

      await service.start();
      down = false;
    } finally {
      if (down) await service.start();
    }

    const second = await desktopPage(cookie, first.profile);
    await openMain(second.page);
    await expect
      .poll(async () => (await app.api<Note>(service, cookie, 'GET', `/api/notes/${note.id}`)).rev, { timeout: 40_000 })
      .toBe(note.rev + 3);
    const saved = await app.api<Note>(service, cookie, 'GET', `/api/notes/${note.id}`);
    expect(saved.body_md).toMatch(/- \[x\] 交水费/);
    expect(saved.body_md).toMatch(/订机票.*!p1/);
    expect(saved.body_md).toContain(`写年终总结 @due(${day})`);
    expect(second.writes.map((w) => w.path.replace(/^.*\/todos\//, ''))).toEqual([expect.not.stringMatching(/\//), expect.stringMatching(/\/pin$/), expect.stringMatching(/\/schedule$/)]);
    expect(new Set(second.writes.map((w) => w.operationId)).size).toBe(3);
    await expect.poll(() => centre(second.page).getByText(/条待办操作保存在本机队列/).count()).toBe(0);
    await second.context.close();
  });

  it('holds a stale write as a conflict, and settles it by retry and by resolve', async () => {
    const user = await createVerifiedAccount(service, uniqueUser('todoconflict'));
    const cookie = await apiLogin(service, user);
    const day = app.today();
    const note = await app.api<Note>(service, cookie, 'POST', '/api/notes', {
      title: '冲突练习',
      body_md: '- [ ] 整理照片\n- [ ] 买绿植\n',
      note_date: day,
      client_draft_id: crypto.randomUUID(),
    });
    const { context, page } = await desktopPage(cookie);
    try {
      await openMain(page);
      await fullCopyReady(page, '买绿植');

      // Offline for the page only: two writes of the note are queued.
      await context.setOffline(true);
      await page.evaluate(() => window.dispatchEvent(new Event('offline')));
      await centre(page).getByRole('checkbox', { name: '完成「整理照片」' }).click();
      await expect.poll(() => centre(page).getByText('1 条待办操作保存在本机队列。').count()).toBe(1);
      await centre(page).getByRole('button', { name: '打开待办设置：买绿植' }).click();
      await page.getByRole('button', { name: '将「买绿植」置顶' }).click();
      await expect.poll(() => centre(page).getByText('2 条待办操作保存在本机队列。').count()).toBe(1);

      // Meanwhile the note is changed elsewhere (a browser on the same account).
      await app.api(service, cookie, 'PATCH', `/api/notes/${note.id}`, {
        title: '冲突练习',
        body_md: '- [ ] 整理照片\n- [ ] 买绿植\n- [ ] 给花浇水\n',
        note_date: day,
        expected_rev: note.rev,
        completion_date: day,
      });

      await context.setOffline(false);
      await page.evaluate(() => window.dispatchEvent(new Event('online')));
      await expect
        .poll(() => centre(page).getByText('1 条待办操作冲突，已保留且暂停后续同笔记操作。').count(), { timeout: 40_000 })
        .toBe(1);

      const panel = await openQueue(page);
      const completion = panel.getByRole('listitem', { name: '标记为已完成' });
      const pin = panel.getByRole('listitem', { name: '置顶待办' });
      await expect.poll(() => completion.getByText('需处理冲突').count()).toBe(1);
      await expect.poll(() => pin.getByText('等待同步').count()).toBe(1);
      await completion.getByRole('button', { name: '检查服务端最新状态' }).click();
      await expect.poll(() => completion.getByText('当前状态：未完成').count(), { timeout: 30_000 }).toBe(1);
      await expect.poll(() => completion.getByText('操作目标：标记为已完成').count()).toBe(1);
      await screenshot(page, 'todoviews/desktop-conflict-review');
      await completion.getByRole('button', { name: '按最新版本重新提交' }).click();
      await confirm(page, '按服务端最新版本重试？', '确认并重试');
      await expect.poll(() => panel.getByText('没有等待同步的内容。').count(), { timeout: 30_000 }).toBe(1);
      const retried = await app.api<Note>(service, cookie, 'GET', `/api/notes/${note.id}`);
      expect(retried.body_md).toMatch(/- \[x\] 整理照片/);
      expect(retried.body_md).toMatch(/买绿植.*!p1/);
      expect(retried.body_md).toContain('给花浇水');
      await panel.getByRole('button', { name: '关闭草稿队列' }).click();

      // A queued unpin, while elsewhere the todo is unpinned too: already in effect.
      await context.setOffline(true);
      await page.evaluate(() => window.dispatchEvent(new Event('offline')));
      await centre(page).getByRole('button', { name: '打开待办设置：买绿植' }).click();
      await page.getByRole('button', { name: '取消「买绿植」置顶' }).click();
      await expect.poll(() => centre(page).getByText('1 条待办操作保存在本机队列。').count()).toBe(1);
      const now = await app.api<Note>(service, cookie, 'GET', `/api/notes/${note.id}`);
      await app.api(service, cookie, 'PATCH', `/api/notes/${note.id}`, {
        title: '冲突练习',
        body_md: now.body_md.replace(' !p1', ''),
        note_date: day,
        expected_rev: now.rev,
        completion_date: day,
      });
      await context.setOffline(false);
      await page.evaluate(() => window.dispatchEvent(new Event('online')));
      await expect
        .poll(() => centre(page).getByText('1 条待办操作冲突，已保留且暂停后续同笔记操作。').count(), { timeout: 40_000 })
        .toBe(1);
      const again = await openQueue(page);
      const unpin = again.getByRole('listitem', { name: '取消待办置顶' });
      await unpin.getByRole('button', { name: '检查服务端最新状态' }).click();
      await unpin.getByRole('button', { name: '确认已生效并清除旧操作' }).click();
      await confirm(page, '清除已符合服务端状态的旧操作？', '确认并清除旧操作');
      await expect.poll(() => again.getByText('没有等待同步的内容。').count(), { timeout: 30_000 }).toBe(1);
      const resolved = await app.api<Note>(service, cookie, 'GET', `/api/notes/${note.id}`);
      expect(resolved.rev).toBe(now.rev + 1);
      expect(resolved.body_md).not.toContain('!p1');
    } finally {
      await context.close();
    }
  });
});
