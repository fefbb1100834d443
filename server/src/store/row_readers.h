// Column lists and row readers for the note and attachment records, shared by
// the stores that write them and the sync feed that reads them back, so a
// column added to one cannot be missed by the other.
#pragma once

#include "attachments/attachment_store.h"
#include "notes/note_types.h"
#include "store/sqlite_db.h"

namespace mellora::sqlite {

inline constexpr const char* kNoteCols =
    "id, title, body_md, note_date, source, pinned, client_draft_id, rev, created_at, "
    "updated_at, deleted_at, is_todo_source";

// Reads a row selected with kNoteCols, in that order.
inline Note read_note(const Stmt& st) {
  Note n;
  n.id = st.text(0);
  n.title = st.text(1);
  n.body_md = st.text(2);
  n.note_date = st.text(3);
  n.source = st.text(4);
  n.pinned = st.boolean(5);
  n.client_draft_id = st.opt_text(6);
  n.rev = st.integer(7);
  n.created_at = st.text(8);
  n.updated_at = st.text(9);
  n.deleted_at = st.opt_text(10);
  n.is_todo_source = st.boolean(11);
  return n;
}

inline constexpr const char* kAttachmentCols = "id, account_id, note_id, filename, content_type, size, created_at";

// Reads a row selected with kAttachmentCols, in that order.
inline attachments::AttachmentRecord read_attachment(const Stmt& st) {
  attachments::AttachmentRecord r;
  r.id = st.text(0);
  r.account_id = st.text(1);
  r.note_id = st.opt_text(2);
  r.filename = st.text(3);
  r.content_type = st.text(4);
  r.size = st.integer(5);
  r.created_at = st.text(6);
  return r;
}

}  // namespace mellora::sqlite
