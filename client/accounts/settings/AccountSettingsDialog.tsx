// The account settings dialog: a modal with a main menu and its pages.
//
// Closing: the "关闭账户设置" button, a click on the backdrop, or Escape on
// the main menu; Escape on a page goes back one level. None of these close
// it while a sign-out runs. Tab and Shift+Tab cycle inside the dialog; the
// focus returns on closing to where it was before.

import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { errorMessage } from '../../core/api';
import type { ShellKind } from '../../core/platform/shellKind';
import type { EditorPreferences } from '../../core/preferences';
import type { SessionUser } from '../../core/session';
import { Icon } from '../../ui/icons';
import { useSignOut } from '../useSignOut';
import { AutosavePage } from './AutosavePage';
import { DevicesPage } from './DevicesPage';
import { EditorStylePage } from './EditorStylePage';
import type { EditorDraftState, EditorSavePage } from './editorDraft';
import { LoginLifetimePage } from './LoginLifetimePage';
import {
  AboutPage,
  AccountPage,
  MainMenuPage,
  NotesPage,
  RegistrationPage,
  VersionPage,
  type PreferenceToggleState,
  type SiteRegistration,
} from './MenuPages';
import { SETTINGS_PAGES, type SettingsPageId } from './pages';
import { PasswordPage } from './PasswordPage';
import { saveEditorPreferences, saveNoteHistory, saveTodoDateMode } from './settingsApi';
import { sameEditorPreferences } from './validation';
import './settings.css';

export interface AccountSettingsDialogProps {
  user: SessionUser;
  offline: boolean;
  /** Queued items: note drafts plus todo operations. */
  queued: number;
  shell: ShellKind;
  /** Why the open note's revision history cannot be opened, or null when it can. */
  revisionBlock: string | null;
  registration: SiteRegistration;
  onClose(): void;
  onOpenQueue(): void;
  onOpenRevisions(): void;
  /** The account-sharing lists; their entries stay disabled until they are given. */
  onOpenSentShares?: () => void;
  onOpenInbox?: () => void;
  /** A failed sign-out, shown by the main window as an error notice. */
  onSignOutFailure(text: string): void;
}

const FOCUSABLE = 'button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])';

type ToggleName = 'todoDate' | 'history';
const NO_TOGGLE: PreferenceToggleState = { saving: false, blocked: false, error: null };

export function AccountSettingsDialog(props: AccountSettingsDialogProps) {
  const { user, offline, shell } = props;
  const client = useQueryClient();
  const { signOut, signingOut } = useSignOut();
  const [page, setPage] = useState<SettingsPageId>('main');
  const dialogRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);

  // The focus goes back where it was when the dialog closes.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    return () => before?.focus?.();
  }, []);

  // When a page opens its main control takes the focus.
  useLayoutEffect(() => {
    const body = bodyRef.current;
    const target =
      body?.querySelector<HTMLElement>('[data-autofocus]:not(:disabled)') ?? body?.querySelector<HTMLElement>(FOCUSABLE);
    target?.focus();
  }, [page]);

  // ---- the editor preferences draft shared by the autosave and style pages
  const saved = user.editor_preferences;
  const [editor, setEditor] = useState<EditorDraftState>(() => ({
    draft: saved,
    saved,
    saving: false,
    savedBy: null,
    error: null,
  }));
  useEffect(() => {
    // Whenever the saved preferences change the draft starts again from them.
    setEditor((e) => (sameEditorPreferences(e.saved, saved) ? e : { ...e, draft: saved, saved }));
  }, [saved]);
  const [toggling, setToggling] = useState<ToggleName | null>(null);
  const [toggleError, setToggleError] = useState<{ name: ToggleName; text: string } | null>(null);

  const updateDraft = useCallback((change: (draft: EditorPreferences) => EditorPreferences) => {
    setEditor((e) => ({ ...e, draft: change(e.draft), savedBy: null }));
  }, []);

  const saveDraft = async (from: EditorSavePage) => {
    const draft = editor.draft;
    setEditor((e) => ({ ...e, saving: true, savedBy: null, error: null }));
    try {
      const next = await saveEditorPreferences(draft, client);
      setEditor((e) => ({ ...e, saving: false, draft: next.editor_preferences, saved: next.editor_preferences, savedBy: from }));
    } catch (failure) {
      setEditor((e) => ({ ...e, saving: false, error: { page: from, text: errorMessage(failure) } }));
    }
  };

  const runToggle = async (name: ToggleName) => {
    setToggleError(null);
    setToggling(name);
    try {
      if (name === 'todoDate') {
        await saveTodoDateMode(saved.todo_date_mode === 'note_date' ? 'due_date' : 'note_date', client);
      } else {
        await saveNoteHistory(!saved.record_note_history, client);
      }
    } catch (failure) {
      setToggleError({ name, text: errorMessage(failure) });
    } finally {
      setToggling(null);
    }
  };

  const toggleState = (name: ToggleName): PreferenceToggleState =>
    toggling === null && !editor.saving
      ? { ...NO_TOGGLE, error: toggleError?.name === name ? toggleError.text : null }
      : { saving: toggling === name, blocked: true, error: null };

  // ---- navigation
  const go = (next: SettingsPageId) => {
    // Going to another page drops the pending results shown on this one.
    setEditor((e) => ({ ...e, savedBy: null, error: null }));
    setToggleError(null);
    setPage(next);
  };
  const parent = SETTINGS_PAGES[page].parent;
  const close = () => {
    if (!signingOut) props.onClose();
  };
  const back = () => {
    if (parent) go(parent);
  };

  const runSignOut = async () => {
    const result = await signOut();
    if (result.status === 'failed') props.onSignOutFailure(result.message);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      if (parent) back();
      else close();
      return;
    }
    if (event.key !== 'Tab') return;
    const items = Array.from(dialogRef.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? []);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0]!;
    const last = items[items.length - 1]!;
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !dialogRef.current?.contains(active))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !dialogRef.current?.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  };

  const title = SETTINGS_PAGES[page].title;
  const editorPage = { state: editor, update: updateDraft, save: (from: EditorSavePage) => void saveDraft(from) };

  let content;
  switch (page) {
    case 'main':
      content = (
        <MainMenuPage
          offline={offline}
          queued={props.queued}
          signingOut={signingOut}
          go={go}
          onOpenSentShares={props.onOpenSentShares}
          onOpenInbox={props.onOpenInbox}
          onOpenQueue={() => {
            if (!signingOut) props.onOpenQueue();
          }}
          onSignOut={() => void runSignOut()}
        />
      );
      break;
    case 'account':
      content = <AccountPage offline={offline} go={go} />;
      break;
    case 'notes':
      content = (
        <NotesPage
          offline={offline}
          noteDateMode={saved.todo_date_mode === 'note_date'}
          toggle={toggleState('todoDate')}
          onToggle={() => void runToggle('todoDate')}
          go={go}
        />
      );
      break;
    case 'versions':
      content = (
        <VersionPage
          offline={offline}
          recordHistory={saved.record_note_history}
          toggle={toggleState('history')}
          onToggle={() => void runToggle('history')}
          revisionBlock={props.revisionBlock}
          onOpenRevisions={props.onOpenRevisions}
        />
      );
      break;
    case 'about':
      content = <AboutPage shell={shell} go={go} />;
      break;
    case 'registration':
      content = <RegistrationPage registration={props.registration} />;
      break;
    case 'password':
      content = <PasswordPage />;
      break;
    case 'lifetime':
      content = <LoginLifetimePage saved={user.session_preferences} offline={offline} />;
      break;
    case 'devices':
      content = <DevicesPage offline={offline} />;
      break;
    case 'autosave':
      content = <AutosavePage {...editorPage} />;
      break;
    case 'style':
      content = <EditorStylePage {...editorPage} />;
      break;
  }

  return (
    <div className="ml-modal-layer" onKeyDown={onKeyDown}>
      <div className="ml-modal-backdrop" onClick={close} aria-hidden="true" />
      <div
        ref={dialogRef}
        className={`ml-modal ml-settings${page === 'style' ? ' is-wide' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby="ml-settings-title"
      >
        <div className="ml-settings-head">
          {parent ? (
            <button type="button" className="ml-btn ml-btn-quiet ml-settings-back" onClick={back}>
              <Icon name="back" size={15} />
              {SETTINGS_PAGES[parent].title}
            </button>
          ) : null}
          <div className="ml-settings-heading">
            <h2 id="ml-settings-title">{title}</h2>
            <span className="ml-muted">
              {user.username} · {user.email}
            </span>
          </div>
          <button
            type="button"
            className="ml-icon-btn"
            aria-label="关闭账户设置"
            title="关闭"
            disabled={signingOut}
            onClick={close}
          >
            <Icon name="close" />
          </button>
        </div>
        <div ref={bodyRef} className="ml-settings-body" key={page}>
          {content}
        </div>
      </div>
    </div>
  );
}
