// The column list and row reader of the attachment record, shared by the
// attachment store and the sync feed that reads them back.
#pragma once

#include "attachments/attachment_store.h"
#include "db/db.h"

namespace mellora::attachments {

inline constexpr const char* kAttachmentCols = "id, account_id, note_id, filename, content_type, size, created_at";

// Reads a row selected with kAttachmentCols, in that order.
inline AttachmentRecord read_attachment(const db::Stmt& st) {
  AttachmentRecord r;
  r.id = st.text(0);
  r.account_id = st.text(1);
  r.note_id = st.opt_text(2);
  r.filename = st.text(3);
  r.content_type = st.text(4);
  r.size = st.integer(5);
  r.created_at = st.text(6);
  return r;
}

}  // namespace mellora::attachments
