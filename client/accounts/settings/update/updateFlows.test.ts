import { describe, expect, it } from 'vitest';
import type { AndroidDownloadProgress, AndroidUpdater, DesktopDownloadEvent, DesktopUpdater } from '../../../core/platform';
import { ANDROID_CHECK_FAILED, ANDROID_UNSUPPORTED, AndroidUpdateFlow, androidOutcomeText } from './androidUpdate';
import {
  DESKTOP_CHECK_FAILED,
  DESKTOP_INSTALL_FAILED,
  DESKTOP_INSTALLED,
  DESKTOP_UNSUPPORTED,
  DesktopUpdateFlow,
  downloadTracker,
  type DesktopUpdateHost,
  type DesktopUpdateState,
} from './desktopUpdate';
import { progressPercent, type UpdateProgress } from './progress';
import { runningVersionText } from './runningVersion';
import type { ShellKind } from '../../../core/platform/shellKind';

/** A host whose updater answers as told; the bridge rejects with plain texts. */
function fakeHost(options: {
  offer?: { version: string; notes: string; pub_date: string } | null;
  checkFails?: unknown;
  events?: DesktopDownloadEvent[];
  installFails?: unknown;
  version?: string;
  noUpdater?: boolean;
}) {
  const calls: string[] = [];
  let release: () => void = () => {};
  const gate = new Promise<void>((resolve) => (release = resolve));
  const updater: DesktopUpdater = {
    check: async () => {
      calls.push('check');
      if (options.checkFails !== undefined) throw options.checkFails;
      return options.offer ?? null;
    },
    downloadAndInstall: async (onEvent) => {
      calls.push('download');
      for (const event of options.events ?? []) onEvent(event);
      await gate;
      if (options.installFails !== undefined) throw options.installFails;
    },
  };
  const host: DesktopUpdateHost = {
    updater: () => (options.noUpdater ? null : updater),
    version: async () => options.version ?? '0.1.22',
    restart: async () => {
      calls.push('restart');
    },
  };
  return { host, calls, release };
}

function record(flow: DesktopUpdateFlow): DesktopUpdateState[] {
  const seen: DesktopUpdateState[] = [];
  flow.subscribe(() => seen.push(flow.state));
  return seen;
}

const offer = { version: '0.2.0', notes: '修复若干问题', pub_date: '2026-12-01T00:00:00Z' };

describe('desktop update flow', () => {
  it('reports the running version when no update is offered', async () => {
    const { host } = fakeHost({ offer: null, version: '0.1.22' });
    const flow = new DesktopUpdateFlow(host);
    const states = record(flow);
    await flow.check();
    expect(states.map((s) => s.phase)).toEqual(['checking', 'idle']);
    expect(flow.state).toMatchObject({ message: '当前已是最新版本（0.1.22）。', offer: null });
  });

  it('offers, downloads with progress, installs and restarts', async () => {
    const { host, calls, release } = fakeHost({
      offer,
      events: [
        { event: 'Started', data: { contentLength: 200 } },
        { event: 'Progress', data: { chunkLength: 50 } },
        { event: 'Progress', data: { chunkLength: 100 } },
        { event: 'Finished' },
      ],
    });
    const flow = new DesktopUpdateFlow(host);
    await flow.check();
    expect(flow.state.message).toBe('发现新版本 0.2.0。确认后可下载并安装。');
    expect(flow.state.offer).toMatchObject({ currentVersion: '0.1.22', version: '0.2.0', body: '修复若干问题', date: offer.pub_date });

    const states = record(flow);
    const running = flow.install();
    await flow.install(); // a second press while one runs does nothing
    release();
    await running;
    expect(states.map((s) => [s.phase, s.percent])).toEqual([
      ['downloading', null],
      ['downloading', 0],
      ['downloading', 25],
      ['downloading', 75],
      ['installing', 100],
      ['idle', null],
    ]);
    expect(flow.state).toMatchObject({ message: DESKTOP_INSTALLED, offer: null });
    expect(calls).toEqual(['check', 'download', 'restart']);
  });

  it.each<[string, Parameters<typeof fakeHost>[0], string]>([
    ['a host failure text is not shown', { checkFails: 'update manifest unreachable' }, DESKTOP_CHECK_FAILED],
    ['an error object shows its message', { checkFails: new Error('网络不可用') }, '网络不可用'],
    ['outside the desktop host', { noUpdater: true }, DESKTOP_UNSUPPORTED],
  ])('check failure: %s', async (_name, options, message) => {
    const flow = new DesktopUpdateFlow(fakeHost(options).host);
    await flow.check();
    expect(flow.state).toMatchObject({ phase: 'idle', message, offer: null });
  });

  it.each([
    ['verification refused (host text)', 'signature verification failed', DESKTOP_INSTALL_FAILED],
    ['installer failed (error object)', new Error('安装程序退出'), '安装程序退出'],
  ])('install failure keeps the offer: %s', async (_name, failure, message) => {
    const { host, calls, release } = fakeHost({ offer, events: [{ event: 'Started', data: {} }], installFails: failure });
    const flow = new DesktopUpdateFlow(host);
    await flow.check();
    release();
    await flow.install();
    expect(flow.state).toMatchObject({ phase: 'idle', message });
    expect(flow.state.offer?.version).toBe('0.2.0');
    expect(calls).not.toContain('restart');
  });
});

describe('download events', () => {
  const fold = (events: DesktopDownloadEvent[]) => {
    const seen: UpdateProgress[] = [];
    const track = downloadTracker((p) => seen.push(p));
    events.forEach(track);
    return seen.map((p) => [p.phase, progressPercent(p)]);
  };

  it('without a content length the percentage stays unknown until installing', () => {
    expect(
      fold([{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 10 } }, { event: 'Finished' }]),
    ).toEqual([
      ['downloading', null],
      ['downloading', null],
      ['installing', null],
    ]);
  });

  it('chunks beyond the total show 100 %, negative chunks count as 0', () => {
    expect(
      fold([
        { event: 'Started', data: { contentLength: 10 } },
        { event: 'Progress', data: { chunkLength: -5 } },
        { event: 'Progress', data: { chunkLength: 25 } },
      ]),
    ).toEqual([
      ['downloading', 0],
      ['downloading', 0],
      ['downloading', 100],
    ]);
  });

  it.each([
    [{ downloadedBytes: 5, totalBytes: 10 }, 50],
    [{ downloadedBytes: 1, totalBytes: 3 }, 33],
    [{ downloadedBytes: 5, totalBytes: 0 }, null],
    [{ downloadedBytes: -1, totalBytes: 10 }, null],
    [{ downloadedBytes: 5, totalBytes: Number.POSITIVE_INFINITY }, null],
    [{ downloadedBytes: 5 }, null],
  ])('percentage of %j is %j', (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });
});

/** A plug-in that reports the given progress and then answers. */
function fakePlugin(answer: { status: string; versionName?: string } | Error, progress: AndroidDownloadProgress[] = []) {
  let attached = 0;
  const updater: AndroidUpdater = {
    checkAndInstall: async (onProgress) => {
      attached += onProgress ? 1 : 0;
      for (const p of progress) onProgress?.(p);
      if (answer instanceof Error) throw answer;
      return answer;
    },
  };
  return { updater, attached: () => attached };
}

describe('Android update flow', () => {
  it.each([
    [{ status: 'latest', versionName: '1.4.0' }, '当前已是最新版本（1.4.0）。'],
    [{ status: 'latest' }, '当前已是最新版本。'],
    [{ status: 'permission-required' }, '请先在系统设置中允许“Mellora”安装未知应用，再回到此处重新检查。'],
    [{ status: 'permission-deferred' }, 'App 已退到后台，未打开安装权限设置；回到设置后再点“检查更新”重试。'],
    [{ status: 'installer-opened', versionName: '1.5.0' }, '已准备好版本 1.5.0，请在 Android 安装器中确认安装。'],
    [{ status: 'installer-opened' }, '已准备好版本 新版本，请在 Android 安装器中确认安装。'],
    [
      { status: 'installer-deferred' },
      '更新包已下载，但 App 已退到后台；回到设置后再点“检查更新”会复用已下载文件并打开系统安装器，无需重新下载。',
    ],
    [{ status: 'weird' }, ANDROID_CHECK_FAILED],
  ])('status %j → text', (outcome, text) => {
    expect(androidOutcomeText(outcome)).toBe(text);
  });

  it('shows progress while the plug-in downloads, then its answer', async () => {
    const plugin = fakePlugin({ status: 'installer-opened', versionName: '1.5.0' }, [
      { downloadedBytes: 10, totalBytes: 40 },
      { downloadedBytes: 40, totalBytes: 40 },
    ]);
    const flow = new AndroidUpdateFlow(() => plugin.updater);
    const seen: (number | null | undefined)[] = [];
    flow.subscribe(() => seen.push(flow.state.busy ? (flow.state.progress ? progressPercent(flow.state.progress) : undefined) : -1));
    await flow.check();
    expect(plugin.attached()).toBe(1);
    expect(seen).toEqual([undefined, 25, 100, -1]);
    expect(flow.state).toMatchObject({ busy: false, message: '已准备好版本 1.5.0，请在 Android 安装器中确认安装。' });
  });

  it.each([
    ['a plug-in failure that is not an error object', () => fakePlugin('denied' as never).updater, ANDROID_CHECK_FAILED],
    ['an error object', () => fakePlugin(new Error('存储空间不足')).updater, '存储空间不足'],
    ['outside the Android shell', () => null, ANDROID_UNSUPPORTED],
  ])('failure: %s', async (_name, updater, message) => {
    const flow = new AndroidUpdateFlow(updater as () => AndroidUpdater | null);
    await flow.check();
    expect(flow.state).toMatchObject({ busy: false, message });
  });
});

describe('running version line', () => {
  it.each<[ShellKind, () => Promise<string | null>, string]>([
    ['browser', async () => '9.9.9', '网页/PWA（无独立版本号）'],
    ['desktop', async () => '0.1.22', '0.1.22'],
    ['desktop', async () => '', '未知'],
    ['desktop', () => Promise.reject('bridge gone'), '暂不可用'],
    ['android', async () => null, '暂不可用'],
  ])('%s shell', async (shell, read, text) => {
    expect(await runningVersionText(shell, read)).toBe(text);
  });
});
