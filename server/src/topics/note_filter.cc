/*
 * Turns a topic and tag filter into SQL text plus bound values, and checks beforehand that the
 * filter names things the account owns. The appended conditions silently match no note for a
 * foreign or deleted id, so a caller that wants an error for such an id has to run the check
 * first.
 */
#include "topics/note_filter.h"

#include "topics/taxonomy_store.h"

namespace mellora::topics {

using db::Connection;
using db::Stmt;

void append_note_filter(const NoteFilter& f, const std::string& account_id, const std::string& note_id_column,
                        std::string& where, std::vector<std::string>& args) {
  if (f.topic_id) {
    // UNION (not UNION ALL) stops at a topic already seen, so even a cycle
    // in the stored tree could not make this run forever.
    where += " AND " + note_id_column +
             " IN (WITH RECURSIVE sub(id) AS ("
             "SELECT id FROM topics WHERE id = ? AND account_id = ? "
             "UNION SELECT t.id FROM topics t JOIN sub ON t.parent_id = sub.id) "
             "SELECT nt.note_id FROM note_topics nt JOIN sub ON nt.topic_id = sub.id)";
    // Pushed in the order of the question marks above: topic id, then account id. The caller's own
    // placeholders must already have their values in `args`, or later bindings shift.
    args.push_back(*f.topic_id);
    args.push_back(account_id);
  }
  if (f.tag_id) {
    where += " AND " + note_id_column +
             " IN (SELECT ng.note_id FROM note_tags ng JOIN tags g ON g.id = ng.tag_id "
             "WHERE g.id = ? AND g.account_id = ?)";
    args.push_back(*f.tag_id);
    args.push_back(account_id);
  }
}

Status check_note_filter(db::Pool& pool, const std::string& account_id, const NoteFilter& f) {
  // An empty filter succeeds without using the pool.
  if (f.empty()) return Status::Ok();
  return pool.read("taxonomy", [&](Connection& c) -> Status {
    if (f.topic_id) {
      Stmt st(c, "SELECT 1 FROM topics WHERE id = ? AND account_id = ?");
      st.bind_all(*f.topic_id, account_id);
      if (!st.step()) return Status::NotFound(kTopicNotFound);
    }
    if (f.tag_id) {
      Stmt st(c, "SELECT 1 FROM tags WHERE id = ? AND account_id = ?");
      st.bind_all(*f.tag_id, account_id);
      if (!st.step()) return Status::NotFound(kTagNotFound);
    }
    return Status::Ok();
  });
}

}  // namespace mellora::topics
