import { deletionStamp, owningDateStamp, updateStamp } from '../core/dates';
import { highlightParts } from './highlight';
import { Icon } from '../ui/icons';
import type { ListRow, ListView } from './listQueries';
import { previewText } from './preview';
import { usePlainTextParser } from '../content/body/usePlainTextParser';
import { UNTITLED_TEXT } from '../core/notes';

function Highlighted({ text, query }: { text: string; query: string }) {
  if (!query) return <>{text}</>;
  return (
    <>
      {highlightParts(text, query).map((part, i) =>
        part.match ? <mark key={i}>{part.text}</mark> : <span key={i}>{part.text}</span>,
      )}
    </>
  );
}

export interface NoteRowProps {
  row: ListRow;
  view: ListView;
  active: boolean;
  /** The submitted search, highlighted in the title and the preview. */
  query: string;
  onOpen(row: ListRow): void;
}

/** One row of a note list: a button with the title and a stamp or preview. */
export function NoteRow({ row, view, active, query, onOpen }: NoteRowProps) {
  usePlainTextParser();
  const title = row.title || UNTITLED_TEXT;
  let stamp = '';
  if (view === 'trash') stamp = deletionStamp(row.deleted_at ?? row.updated_at);
  else if (view === 'search' || view === 'recent') stamp = updateStamp(row.updated_at);
  else if (view === 'all') stamp = owningDateStamp(row.note_date);
  // The day list shows a preview instead of a stamp; search shows both.
  const preview = view === 'day' || view === 'search' ? previewText(row) : '';

  return (
    <li>
      <button
        type="button"
        className={`ml-row${active ? ' is-active' : ''}`}
        aria-current={active ? 'true' : undefined}
        onClick={() => onOpen(row)}
      >
        <span className="ml-row-icon">
          <Icon name="note" size={16} />
        </span>
        <span className="ml-row-text">
          <span className="ml-row-title">
            <span className="ml-row-title-text">
              <Highlighted text={title} query={view === 'search' ? query : ''} />
            </span>
            {view === 'day' && row.pinned ? (
              <span className="ml-pin-dot" role="img" aria-label="已置顶" title="已置顶" />
            ) : null}
          </span>
          {stamp ? <span className="ml-row-meta">{stamp}</span> : null}
          {row.offline_draft ? <span className="ml-row-draft">本地草稿 · 尚未同步</span> : null}
          {preview ? (
            <span className="ml-row-preview">
              <Highlighted text={preview} query={query} />
            </span>
          ) : null}
        </span>
      </button>
    </li>
  );
}
