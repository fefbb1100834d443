export { AccountSettingsDialog, type AccountSettingsDialogProps } from './AccountSettingsDialog';
export type { SiteRegistration } from './MenuPages';
