/*
 * Serves the two halves of synchronisation for one account: a full copy of its rows, and pages of
 * what was logged after a cursor. A client begins with the cursor inside the snapshot and passes
 * each page's next_cursor to the following call until has_more is false. Both reads run inside a
 * read transaction on a pooled connection, and both turn log positions into cursor texts through
 * the shared codec. The log supplies only order and identity; record contents come from the entity
 * tables at the time of the read.
 */
#include "sync/feed.h"

#include "attachments/attachment_routes.h"
#include "attachments/attachment_rows.h"
#include "notes/note_routes.h"
#include "notes/note_rows.h"
#include "todos/todo_store.h"

#include <map>

namespace mellora::sync {

using db::Connection;
using db::Stmt;
using nlohmann::json;

namespace {

// An aggregate without GROUP BY yields one row even when nothing matches, so an account with no
// entries or no number yet gets 0, and a feed read from 0 starts at its first entry.
std::int64_t last_seq(Connection& c, const std::string& account_id) {
  Stmt st(c,
          "SELECT COALESCE(MAX(seq), 0) FROM change_log WHERE account_key = (SELECT space FROM note_key_spaces WHERE "
          "account_id = ?)");
  st.bind(1, account_id);
  st.step();
  return st.integer(0);
}

}  // namespace

// pool_ is declared before codec_ and so is initialised first; the codec must open through the
// member, since the parameter has been moved from.
Feed::Feed(std::shared_ptr<db::Pool> pool) : pool_(std::move(pool)), codec_(CursorCodec::open(*pool_)) {}

Result<std::string> Feed::snapshot(const std::string& account_id) {
  return pool_->read("sync", [&](Connection& c) -> Result<std::string> {
    db::ReadTransaction tx(c);  // one consistent view of the database
    std::int64_t seq = last_seq(c, account_id);
    json notes = json::array(), todos = json::array(), occurrences = json::array(), files = json::array();
    {
      // There is no filter on deletion, so notes in the recycle bin are part of the snapshot too.
      Stmt st(c, std::string("SELECT ") + notes::kNoteCols + " FROM notes WHERE account_id = ?");
      st.bind(1, account_id);
      while (st.step()) notes.push_back(note_json(notes::read_note(st)));
    }
    for (const auto& t : todos::all_todos(c, account_id)) todos.push_back(todos::todo_json(t));
    for (const auto& o : todos::all_occurrences(c, account_id)) occurrences.push_back(todos::occurrence_json(o));
    {
      // An upload not yet linked to a note is left out. Linking it logs an upsert, which brings it
      // to the client through the feed.
      Stmt st(c, std::string("SELECT ") + attachments::kAttachmentCols +
                     " FROM attachments WHERE account_id = ? AND note_id IS NOT NULL");
      st.bind(1, account_id);
      while (st.step()) files.push_back(attachments::attachment_json(attachments::read_attachment(st)));
    }
    // The sizes must be taken before the arrays are moved into the answer below.
    json counts = {{"notes", notes.size()},
                   {"todos", todos.size()},
                   {"todo_occurrences", occurrences.size()},
                   {"attachments", files.size()},
                   {"estimated_bytes", 0}};
    json out = {{"cursor", codec_.encode(account_id, seq)},
                {"counts", counts},
                {"notes", std::move(notes)},
                {"todos", std::move(todos)},
                {"todo_occurrences", std::move(occurrences)},
                {"attachments", std::move(files)}};
    // The estimate is the size of this answer, which is what the client
    // stores. Keys are written in order, so the first such member is the one
    // in `counts` ("attachments" before it holds only escaped strings).
    std::string text = out.dump();
    const std::string placeholder = "\"estimated_bytes\":0";
    std::size_t at = text.find(placeholder);
    // The number replaces a single 0 and has at most 20 digits, so the margin covers its growth: a
    // text of 1000 bytes reports 1020 and ends up 1003 bytes long.
    std::size_t size = text.size() + 20;
    text.replace(at, placeholder.size(), "\"estimated_bytes\":" + std::to_string(size));
    return text;
  });
}

Result<json> Feed::changes(const std::string& account_id, const std::string& cursor, int limit) {
  auto after = codec_.decode(account_id, cursor);
  if (!after) return Status::BadRequest("同步游标无效。");
  return pool_->read("sync", [&](Connection& c) -> Result<json> {
    db::ReadTransaction tx(c);  // one consistent view of the database
    struct Entry {
      std::int64_t seq;
      std::string entity, id, op;
    };
    std::vector<Entry> entries;
    {
      Stmt st(c,
              "SELECT seq, entity, entity_id, op FROM change_log WHERE account_key = (SELECT space FROM "
              "note_key_spaces WHERE account_id = ?) AND seq > ? "
              "ORDER BY seq LIMIT ?");
      // One row beyond the page shows whether more follow: with limit 500, a 501st row sets
      // has_more and is cut off, to be read again by the next page. The limit must be at least 1,
      // or the cursor could not advance.
      st.bind_all(account_id, *after, limit + 1);
      while (st.step()) entries.push_back({st.integer(0), st.text(1), st.text(2), st.text(3)});
    }
    bool has_more = static_cast<int>(entries.size()) > limit;
    if (has_more) entries.resize(limit);
    // Taken from the log entries, not from the items sent, so a page whose entries are all skipped
    // still moves the cursor on. An empty page gives back the position asked with.
    std::int64_t next = entries.empty() ? *after : entries.back().seq;

    std::map<std::pair<std::string, std::string>, std::size_t> last;
    for (std::size_t i = 0; i < entries.size(); ++i) last[{entries[i].entity, entries[i].id}] = i;
    json items = json::array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (last[{e.entity, e.id}] != i) continue;
      if (e.op == "tombstone") {
        items.push_back({{"op", "tombstone"}, {"entity", e.entity}, {"id", e.id}});
        continue;
      }
      // Stays null when the row is gone or the entity is of no kind handled here.
      json record;
      if (e.entity == "note") {
        Stmt st(c, std::string("SELECT ") + notes::kNoteCols + " FROM notes WHERE id = ? AND account_id = ?");
        st.bind_all(e.id, account_id);
        if (st.step()) record = note_json(notes::read_note(st));
      } else if (e.entity == "todo") {
        if (auto t = todos::read_todo(c, account_id, e.id)) record = todos::todo_json(*t);
      } else if (e.entity == "todo_occurrence") {
        if (auto o = todos::read_occurrence(c, account_id, e.id)) record = todos::occurrence_json(*o);
      } else if (e.entity == "attachment") {
        // Keeps to the snapshot's condition, so both reads agree on which attachments a client
        // holds.
        Stmt st(c, std::string("SELECT ") + attachments::kAttachmentCols +
                       " FROM attachments WHERE id = ? AND account_id = ? AND note_id IS NOT NULL");
        st.bind_all(e.id, account_id);
        if (st.step()) record = attachments::attachment_json(attachments::read_attachment(st));
      }
      if (record.is_null()) continue;  // gone since: its tombstone (or its note's) follows
      items.push_back({{"op", "upsert"}, {"entity", e.entity}, {"id", e.id}, {e.entity, std::move(record)}});
    }
    return json{{"items", std::move(items)}, {"next_cursor", codec_.encode(account_id, next)}, {"has_more", has_more}};
  });
}

}  // namespace mellora::sync
