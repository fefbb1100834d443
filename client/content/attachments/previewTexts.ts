// The words of the attachment preview dialog, apart from its code so that
// pages can name them without loading the preview.

export const PREVIEW_LOADING_TEXT = '正在加载附件预览…';
export const PREVIEW_FAILED_TEXT = '附件预览失败，请下载后查看。';
export const PREVIEW_UNSUPPORTED_TEXT = '此附件类型不支持预览。';
