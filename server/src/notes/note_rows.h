// The column list and row reader of the note record, shared by the stores
// that write notes and the sync feed that reads them back, so a column added
// to one cannot be missed by the other.
#pragma once

#include "db/db.h"
#include "notes/note_types.h"

namespace mellora::notes {

inline constexpr const char* kNoteCols =
    "id, title, body_md, note_date, source, pinned, client_draft_id, rev, created_at, "
    "updated_at, deleted_at, is_todo_source";

// Reads a row selected with kNoteCols, in that order.
inline Note read_note(const db::Stmt& st) {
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

}  // namespace mellora::notes
