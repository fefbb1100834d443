export { MarkdownEditor, EDITOR_LABEL, type MarkdownEditorProps, type UploadedAttachment } from './MarkdownEditor';
export { ColorPalette, type ColorPaletteProps } from './ColorPalette';
export { PALETTE_COLORS, BASE_TEXT_COLOR, type PaletteColor } from './palette';
export { DEFAULT_EDITOR_VIEW_PREFERENCES, type EditorViewPreferences } from './editorStyle';
