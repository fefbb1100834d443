import { useState } from 'react';
import type { NoteRecord } from '../../core/notes';
import { useConfirm } from '../../ui/ConfirmDialog';
import { RevisionHistoryDialog } from './RevisionHistoryDialog';

export interface RevisionHistoryEntryProps {
  /** The open note, or null for a new note. */
  note: (NoteRecord & { offline_draft?: unknown }) | null;
  offline: boolean;
  /** A save or another note call is running. */
  busy: boolean;
  onRestored: (note: NoteRecord) => void;
}

/** Why the revision history cannot be opened now, or null when it can. */
export function revisionHistoryBlock(note: RevisionHistoryEntryProps['note'], offline: boolean, busy: boolean): string | null {
  if (!note || note.offline_draft) return '打开一篇已保存的笔记后可查看版本历史。';
  if (offline) return '联网后才能查看版本历史。';
  if (busy) return '保存完成后才能查看版本历史。';
  return null;
}

/** The entry that opens the open note's revision history, with the dialog. */
export function RevisionHistoryEntry({ note, offline, busy, onRestored }: RevisionHistoryEntryProps) {
  const confirm = useConfirm();
  const [open, setOpen] = useState(false);
  const blocked = revisionHistoryBlock(note, offline, busy);
  return (
    <>
      <button type="button" className="ml-btn" disabled={blocked !== null} title={blocked ?? undefined} onClick={() => setOpen(true)}>
        打开当前笔记的版本历史
      </button>
      {open && note ? (
        <RevisionHistoryDialog
          noteId={note.id}
          currentRev={note.rev}
          confirm={confirm}
          onClose={() => setOpen(false)}
          onRestored={(restored) => {
            setOpen(false);
            onRestored(restored);
          }}
        />
      ) : null}
    </>
  );
}
