// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultEditorPreferences, defaultSessionPreferences, type EditorPreferences } from '../../core/preferences';
import type { SessionUser } from '../../core/session';
import { ConfirmProvider } from '../../ui/ConfirmDialog';
import { revisionHistoryBlock } from '../../content/revisions';
import { AccountSettingsDialog, type AccountSettingsDialogProps } from './AccountSettingsDialog';
import * as api from './settingsApi';

vi.mock('./settingsApi', async (original) => ({
  ...(await original<typeof import('./settingsApi')>()),
  saveEditorPreferences: vi.fn(),
  saveTodoDateMode: vi.fn(),
  saveNoteHistory: vi.fn(),
}));

const user = (editor: EditorPreferences = defaultEditorPreferences()): SessionUser => ({
  id: 'u1',
  username: '林夏',
  email: 'lin@example.com',
  editor_preferences: editor,
  session_preferences: defaultSessionPreferences(),
});

function show(overrides: Partial<AccountSettingsDialogProps> = {}) {
  const props: AccountSettingsDialogProps = {
    user: user(),
    offline: false,
    queued: 3,
    shell: 'browser',
    revisionBlock: null,
    registration: { number: '京ICP备00000000号', url: 'https://beian.example/' },
    onClose: vi.fn(),
    onOpenQueue: vi.fn(),
    onOpenRevisions: vi.fn(),
    onSignOutFailure: vi.fn(),
    ...overrides,
  };
  const client = new QueryClient();
  const view = render(
    <QueryClientProvider client={client}>
      <ConfirmProvider>
        <AccountSettingsDialog {...props} />
      </ConfirmProvider>
    </QueryClientProvider>,
  );
  return { props, view, client };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const heading = () => screen.getByRole('heading', { level: 2 }).textContent;

beforeEach(() => {
  vi.mocked(api.saveEditorPreferences).mockReset();
});
afterEach(cleanup);

// The first render pays for loading React and jsdom: a loaded machine needs more than 5 s.
describe('account settings dialog', { timeout: 30_000 }, () => {
  it('walks the pages and goes back one level with the back button and Escape', () => {
    const { props } = show();
    expect(heading()).toBe('设置');
    expect(screen.getByText('林夏 · lin@example.com')).toBeTruthy();
    fireEvent.click(button('账户设置'));
    expect(heading()).toBe('账户设置');
    fireEvent.click(button('修改密码'));
    expect(heading()).toBe('修改密码');
    expect(document.activeElement).toBe(screen.getByLabelText('当前密码'));
    fireEvent.click(button('账户设置'));
    expect(heading()).toBe('账户设置');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(heading()).toBe('设置');
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('announces the queue with its count', () => {
    const { props } = show({ queued: 4 });
    const queue = button('本地同步队列，4 条');
    expect(queue.textContent).toContain('本地同步队列（4）');
    fireEvent.click(queue);
    expect(props.onOpenQueue).toHaveBeenCalled();
  });

  it.each([
    [false, '我发出的账号授权', '查看并撤销你发出的账号授权'],
    [true, '我发出的账号授权', '联网后才能读取或撤销账号授权'],
    [false, '共享给我的笔记', '查看其他账户分享给你的笔记'],
    [true, '共享给我的笔记', '联网后才能读取账号分享'],
    [true, '退出登录', '联网后才能退出并撤销会话'],
  ])('main menu, offline %s: "%s" says "%s"', (offline, name, title) => {
    show({ offline, onOpenInbox: vi.fn(), onOpenSentShares: vi.fn() });
    expect(button(name).title).toBe(title);
    expect(button(name).disabled).toBe(offline);
  });

  it.each([
    [{ note: null, offline: false, busy: false }, '打开一篇已保存的笔记后可查看版本历史。'],
    [{ note: { id: 'n', rev: 1, offline_draft: {} }, offline: false, busy: false }, '打开一篇已保存的笔记后可查看版本历史。'],
    [{ note: { id: 'n', rev: 1 }, offline: true, busy: true }, '联网后才能查看版本历史。'],
    [{ note: { id: 'n', rev: 1 }, offline: false, busy: true }, '保存完成后才能查看版本历史。'],
    [{ note: { id: 'n', rev: 1 }, offline: false, busy: false }, null],
  ])('revision history entry for %j: %s', (facts, reason) => {
    const block = revisionHistoryBlock(facts.note as never, facts.offline, facts.busy);
    expect(block).toBe(reason);
    const { props } = show({ revisionBlock: block, offline: facts.offline });
    fireEvent.click(button('笔记查看和编辑'));
    fireEvent.click(button('版本管理'));
    const entry = button('打开当前笔记的版本历史');
    expect(entry.disabled).toBe(reason !== null);
    if (reason) {
      expect(entry.title).toBe(reason);
      expect(screen.getByText(reason)).toBeTruthy();
    } else {
      fireEvent.click(entry);
      expect(props.onOpenRevisions).toHaveBeenCalled();
    }
  });

  it('keeps the autosave draft when a value outside 5..3600 is typed, and saves 3600', async () => {
    const saved = user();
    vi.mocked(api.saveEditorPreferences).mockImplementation(async (prefs) => ({ ...saved, editor_preferences: prefs }));
    show({ user: saved });
    fireEvent.click(button('笔记查看和编辑'));
    fireEvent.click(button('自动保存设置'));
    const field = screen.getByLabelText('自动保存间隔（秒）') as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: '3' } });
    expect(button('保存自动保存设置').disabled).toBe(true);
    fireEvent.change(field, { target: { value: '3600' } });
    expect(button('保存自动保存设置').disabled).toBe(false);
    await act(async () => fireEvent.click(button('保存自动保存设置')));
    expect(vi.mocked(api.saveEditorPreferences).mock.calls[0]![0].auto_save_interval_seconds).toBe(3600);
    expect(screen.getByText('自动保存设置已保存到此账户。')).toBeTruthy();
  });

  it('saves a colour changed on the style page with the autosave button', async () => {
    const saved = user();
    vi.mocked(api.saveEditorPreferences).mockImplementation(async (prefs) => ({ ...saved, editor_preferences: prefs }));
    show({ user: saved });
    fireEvent.click(button('笔记查看和编辑'));
    fireEvent.click(button('编辑器默认样式'));
    fireEvent.change(screen.getByLabelText('正文默认颜色'), { target: { value: '#c00000' } });
    fireEvent.click(button('笔记查看和编辑'));
    fireEvent.click(button('自动保存设置'));
    await act(async () => fireEvent.click(button('保存自动保存设置')));
    expect(vi.mocked(api.saveEditorPreferences).mock.calls[0]![0].body.color).toBe('#c00000');
  });

  it('a numbering format with two {n} disables both save buttons', () => {
    show();
    fireEvent.click(button('笔记查看和编辑'));
    fireEvent.click(button('编辑器默认样式'));
    fireEvent.change(screen.getByLabelText('二级标题序号格式'), { target: { value: '第{n}章{n}' } });
    expect(button('保存编辑器默认值').disabled).toBe(true);
    fireEvent.click(button('笔记查看和编辑'));
    fireEvent.click(button('自动保存设置'));
    expect(button('保存自动保存设置').disabled).toBe(true);
  });

  it('an emptied spacing field counts as 0 and a failed save shows its error text', async () => {
    const prefs = defaultEditorPreferences();
    prefs.body.paragraph_spacing_after = 12;
    vi.mocked(api.saveEditorPreferences).mockRejectedValue(new Error('保存失败了'));
    show({ user: user(prefs) });
    fireEvent.click(button('笔记查看和编辑'));
    fireEvent.click(button('编辑器默认样式'));
    fireEvent.change(screen.getByLabelText('正文默认段后距'), { target: { value: '' } });
    await act(async () => fireEvent.click(button('保存编辑器默认值')));
    expect(vi.mocked(api.saveEditorPreferences).mock.calls[0]![0].body.paragraph_spacing_after).toBe(0);
    expect(screen.getByRole('alert').textContent).toBe('保存失败了');
  });

  it('the password page refuses a mismatch before calling the service', () => {
    const change = vi.spyOn(api, 'changePassword');
    show();
    fireEvent.click(button('账户设置'));
    fireEvent.click(button('修改密码'));
    fireEvent.change(screen.getByLabelText('当前密码'), { target: { value: 'old-password-1' } });
    fireEvent.change(screen.getByLabelText('新密码（至少 12 个字符）'), { target: { value: 'new-password-12' } });
    expect(button('更新密码').disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('确认新密码'), { target: { value: 'new-password-13' } });
    fireEvent.click(button('更新密码'));
    expect(screen.getByRole('alert').textContent).toBe('两次输入的新密码不一致。');
    expect(change).not.toHaveBeenCalled();
  });

  it('offline, the devices entry is disabled with its reason and the lifetime lists are locked', () => {
    show({ offline: true });
    fireEvent.click(button('账户设置'));
    expect(button('已登录设备').disabled).toBe(true);
    expect(button('已登录设备').title).toBe('联网后才能管理已登录设备');
    fireEvent.click(button('登录有效期'));
    expect((screen.getByLabelText('网页端登录有效期') as HTMLSelectElement).disabled).toBe(true);
    expect(screen.getByText('联网后才能修改登录有效期。')).toBeTruthy();
    expect(button('保存设置').disabled).toBe(true);
  });

  it('shows the browser version line and no update button on the about page', () => {
    show({ shell: 'browser' });
    fireEvent.click(button('关于Mellora'));
    expect(screen.getByText('网页/PWA（无独立版本号）')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '检查更新' })).toBeNull();
    fireEvent.click(button('备案信息'));
    expect(heading()).toBe('备案信息');
    expect(screen.getByRole('link', { name: '京ICP备00000000号' }).getAttribute('target')).toBe('_blank');
  });
});
