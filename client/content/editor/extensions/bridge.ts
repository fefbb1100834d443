// The link between the editor's ProseMirror plugins and the React view around
// them: the current preferences and the callbacks that open menus, report
// errors and handle attachments. The view keeps one bridge per editor and
// updates its fields on every render, so plugins always read current values.

import type { EditorViewPreferences } from '../editorStyle';
import { DEFAULT_EDITOR_VIEW_PREFERENCES } from '../editorStyle';

export interface AttachmentTarget {
  /** Attachment id (lower case). */
  id: string;
  /** The link's address as written in the body. */
  href: string;
  /** The link text, used as the fallback file name. */
  fileName: string;
}

export interface ColumnMenuRequest {
  /** Position of the table node. */
  tablePos: number;
  /** Grid column (0-based) of the first-row cell whose button was pressed. */
  column: number;
  /** The button's rectangle, to place the menu against. */
  anchor: DOMRect;
}

export interface EditorBridge {
  prefs: EditorViewPreferences;
  onError: (message: string) => void;
  /** Double click (or double tap) on an attachment link. */
  openAttachment: (target: AttachmentTarget) => void;
  /** Secondary click on an attachment link: the "附件操作" menu at the pointer. */
  openAttachmentMenu: (target: AttachmentTarget, x: number, y: number) => void;
  openColumnMenu: (request: ColumnMenuRequest) => void;
  /** Opens an address outside the application (links titled "分享来源"). */
  openExternal: (url: string) => void;
  /** Service origin that attachment addresses must point at ('' = the page's own). */
  serviceOrigin: string;
}

export function createBridge(): EditorBridge {
  return {
    prefs: DEFAULT_EDITOR_VIEW_PREFERENCES,
    onError: () => {},
    openAttachment: () => {},
    openAttachmentMenu: () => {},
    openColumnMenu: () => {},
    openExternal: (url) => {
      window.open(url, '_blank', 'noopener,noreferrer');
    },
    serviceOrigin: '',
  };
}
