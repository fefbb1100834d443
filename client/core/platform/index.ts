// Shell facilities behind small adapters; views call these and never test
// the shell themselves.
export { windowControls, WindowOperationError, type WindowControls } from './window';
export {
  appVersion,
  restartApp,
  desktopUpdater,
  androidUpdater,
  type DesktopUpdater,
  type DesktopUpdateOffer,
  type DesktopDownloadEvent,
  type AndroidUpdater,
  type AndroidUpdateOutcome,
  type AndroidDownloadProgress,
} from './app';
export { deliverFile, bytesToBase64, FileDeliveryError, type DeliveredFile, type FileDeliveryResult } from './fileDelivery';
export { registerBackHandler, handleBackKey, installBackKey, type BackHandler } from './backKey';
export { canReceiveShares, takePendingShares, openExternalUrl, onAppResumed, type SharedItem } from './shareIntake';
export type { MelloraHostBridge } from './bridges';
