// The pages of the settings dialog: title and the page that "back" returns to.

export type SettingsPageId =
  | 'main'
  | 'account'
  | 'notes'
  | 'about'
  | 'registration'
  | 'password'
  | 'lifetime'
  | 'devices'
  | 'style'
  | 'autosave'
  | 'versions';

export const SETTINGS_PAGES: Readonly<Record<SettingsPageId, { title: string; parent: SettingsPageId | null }>> = {
  main: { title: '设置', parent: null },
  account: { title: '账户设置', parent: 'main' },
  notes: { title: '笔记查看和编辑', parent: 'main' },
  about: { title: '关于Mellora', parent: 'main' },
  registration: { title: '备案信息', parent: 'about' },
  password: { title: '修改密码', parent: 'account' },
  lifetime: { title: '登录有效期', parent: 'account' },
  devices: { title: '已登录设备', parent: 'account' },
  style: { title: '编辑器默认样式', parent: 'notes' },
  autosave: { title: '自动保存设置', parent: 'notes' },
  versions: { title: '版本管理', parent: 'notes' },
};
