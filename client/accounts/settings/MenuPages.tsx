// The pages of the settings dialog that are lists of entries: the main menu,
// the account and notes pages, version management, "关于" and the site
// registration record.

import type { ShellKind } from '../../core/platform/shellKind';
import type { SettingsPageId } from './pages';
import { AndroidUpdateControls, DesktopUpdateControls } from './update/UpdateControls';
import { useRunningVersion } from './update/runningVersion';
import { ErrorText, MenuItem, MenuList, Toggle } from './widgets';

type Go = (page: SettingsPageId) => void;

export interface MainMenuPageProps {
  offline: boolean;
  queued: number;
  signingOut: boolean;
  go: Go;
  onOpenSentShares?: () => void;
  onOpenInbox?: () => void;
  onOpenQueue(): void;
  onSignOut(): void;
}

export function MainMenuPage({ offline, queued, signingOut, go, onOpenSentShares, onOpenInbox, onOpenQueue, onSignOut }: MainMenuPageProps) {
  return (
    <MenuList label="设置主菜单">
      <MenuItem label="账户设置" onClick={() => go('account')} />
      <MenuItem label="笔记查看和编辑" onClick={() => go('notes')} />
      <MenuItem
        label="我发出的账号授权"
        title={offline ? '联网后才能读取或撤销账号授权' : '查看并撤销你发出的账号授权'}
        disabled={offline || !onOpenSentShares}
        onClick={() => onOpenSentShares?.()}
      />
      <MenuItem
        label="共享给我的笔记"
        title={offline ? '联网后才能读取账号分享' : '查看其他账户分享给你的笔记'}
        disabled={offline || !onOpenInbox}
        onClick={() => onOpenInbox?.()}
      />
      <MenuItem
        label={`本地同步队列（${queued}）`}
        ariaLabel={`本地同步队列，${queued} 条`}
        disabled={signingOut}
        onClick={onOpenQueue}
      />
      <MenuItem label="关于Mellora" onClick={() => go('about')} />
      <MenuItem
        label={signingOut ? '正在退出…' : '退出登录'}
        title={offline ? '联网后才能退出并撤销会话' : undefined}
        disabled={offline || signingOut}
        danger
        onClick={onSignOut}
      />
    </MenuList>
  );
}

export function AccountPage({ offline, go }: { offline: boolean; go: Go }) {
  return (
    <MenuList label="账户设置选项">
      <MenuItem label="登录有效期" onClick={() => go('lifetime')} />
      <MenuItem label="修改密码" onClick={() => go('password')} />
      <MenuItem
        label="已登录设备"
        title={offline ? '联网后才能管理已登录设备' : '查看和撤销其他设备的登录会话'}
        disabled={offline}
        onClick={() => go('devices')}
      />
    </MenuList>
  );
}

export interface PreferenceToggleState {
  /** The toggle's own call is running. */
  saving: boolean;
  /** Any preference save of the dialog is running. */
  blocked: boolean;
  error: string | null;
}

export interface NotesPageProps {
  offline: boolean;
  noteDateMode: boolean;
  toggle: PreferenceToggleState;
  onToggle(): void;
  go: Go;
}

export function NotesPage({ offline, noteDateMode, toggle, onToggle, go }: NotesPageProps) {
  return (
    <>
      <div className="ml-settings-field">
        <Toggle
          label="按笔记日期查看"
          pressed={noteDateMode}
          saving={toggle.saving}
          disabled={offline || toggle.saving || toggle.blocked}
          title={offline ? '联网后才能保存待办分组方式' : '切换待办中心的分组日期'}
          onToggle={onToggle}
        />
        <ErrorText text={toggle.error} />
      </div>
      <MenuList label="笔记查看和编辑选项">
        <MenuItem label="版本管理" onClick={() => go('versions')} />
        <MenuItem label="自动保存设置" onClick={() => go('autosave')} />
        <MenuItem label="编辑器默认样式" onClick={() => go('style')} />
      </MenuList>
    </>
  );
}

export interface VersionPageProps {
  offline: boolean;
  recordHistory: boolean;
  toggle: PreferenceToggleState;
  onToggle(): void;
  /** Why revision history cannot be opened now, or null when it can. */
  revisionBlock: string | null;
  onOpenRevisions(): void;
}

export function VersionPage({ offline, recordHistory, toggle, onToggle, revisionBlock, onOpenRevisions }: VersionPageProps) {
  return (
    <div className="ml-settings-options" role="group" aria-label="版本管理选项">
      <div className="ml-settings-field">
        <Toggle
          label="记录笔记历史版本"
          pressed={recordHistory}
          saving={toggle.saving}
          disabled={offline || toggle.saving || toggle.blocked}
          title={offline ? '联网后才能保存历史版本设置' : '关闭后只停止新增历史版本，已有历史记录会保留'}
          onToggle={onToggle}
        />
        <ErrorText text={toggle.error} />
      </div>
      <div className="ml-settings-field">
        <button
          type="button"
          className="ml-btn"
          disabled={revisionBlock !== null}
          title={revisionBlock ?? undefined}
          aria-describedby={revisionBlock ? 'ml-settings-revision-block' : undefined}
          onClick={onOpenRevisions}
        >
          打开当前笔记的版本历史
        </button>
        {revisionBlock ? (
          <p id="ml-settings-revision-block" className="ml-settings-note">
            {revisionBlock}
          </p>
        ) : null}
      </div>
    </div>
  );
}

export function AboutPage({ shell, go }: { shell: ShellKind; go: Go }) {
  const version = useRunningVersion(shell);
  return (
    <>
      <dl className="ml-settings-facts">
        <dt>当前版本</dt>
        <dd>{version}</dd>
      </dl>
      <MenuList label="关于Mellora">
        <MenuItem label="备案信息" onClick={() => go('registration')} />
      </MenuList>
      {shell === 'desktop' ? <DesktopUpdateControls /> : shell === 'android' ? <AndroidUpdateControls /> : null}
    </>
  );
}

export interface SiteRegistration {
  number: string;
  url: string;
}

export function RegistrationPage({ registration }: { registration: SiteRegistration }) {
  return (
    <section className="ml-settings-section">
      <h3>ICP备案</h3>
      {registration.number ? (
        <a href={registration.url || undefined} target="_blank" rel="noopener noreferrer">
          {registration.number}
        </a>
      ) : null}
    </section>
  );
}
