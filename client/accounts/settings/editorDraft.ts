// The one draft of the whole editor preferences that the autosave page and
// the editor style page edit together, and its save.

import type { EditorPreferences } from '../../core/preferences';
import { editorDraftValid, sameEditorPreferences } from './validation';

export type EditorSavePage = 'autosave' | 'style';

export interface EditorDraftState {
  draft: EditorPreferences;
  saved: EditorPreferences;
  saving: boolean;
  /** The page whose save succeeded, while the draft still equals what was saved. */
  savedBy: EditorSavePage | null;
  error: { page: EditorSavePage; text: string } | null;
}

export interface EditorDraftPageProps {
  state: EditorDraftState;
  update(change: (draft: EditorPreferences) => EditorPreferences): void;
  save(page: EditorSavePage): void;
}

/** Whether the pages' save buttons can be pressed. */
export function editorSaveEnabled(state: EditorDraftState): boolean {
  return !state.saving && !sameEditorPreferences(state.draft, state.saved) && editorDraftValid(state.draft);
}
