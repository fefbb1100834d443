export { attachmentAddress, attachmentIdOfAddress, isUuid } from './address';
export { AttachmentMenu, type AttachmentMenuProps } from './AttachmentMenu';
export { AttachmentPreview } from './lazyPreview';
export type { AttachmentPreviewProps } from './AttachmentPreview';
export { PREVIEW_FAILED_TEXT, PREVIEW_LOADING_TEXT, PREVIEW_UNSUPPORTED_TEXT } from './previewTexts';
export { checkAttachment, checkPastedImage, PASTED_IMAGE_SIZE_MESSAGE, PASTED_IMAGE_TYPE_MESSAGE, type FileFacts } from './checks';
export { fileNameFromContentDisposition } from './contentDisposition';
export { createDoubleTapTracker, type Tap } from './doubleTap';
export { isAllowedLinkAddress, sanitizeDocxHtml } from './docxHtml';
export { AttachmentCancelledError, isCancellation } from './errors';
export { cleanFileName, fileExtension } from './fileName';
export {
  contentTypeForName,
  EXTENSION_TYPES,
  opensPreview,
  PASTED_IMAGE_TYPES,
  previewKindOf,
  reportedTypeMatches,
  type PreviewKind,
} from './fileTypes';
export * from './limits';
export { attachmentMenuPosition } from './menuPosition';
export {
  findPastedImages,
  hasPastedImages,
  PASTED_IMAGE_ALT,
  pastedImageScope,
  uploadPastedImages,
  type PastedImageOwner,
  type UploadPastedImagesOptions,
} from './pastedImages';
export { pdfPageScale } from './pdfPreview';
export {
  downloadAttachment,
  readAttachment,
  readAttachmentBytes,
  type AttachmentBytes,
  type AttachmentReader,
  type DownloadOptions,
  DOWNLOAD_FAILED_TEXT,
} from './read';
export { uploadAttachment, type AttachmentUpload } from './upload';
export { derivedUploadId } from './uploadId';
