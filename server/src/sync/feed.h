// The full synchronisation's two reads over the change log: the snapshot of
// an account (every note, todo, completed period and owned attachment, with
// the cursor of the log position it reflects) and the change feed from a
// cursor.
//
// Invariants:
//  1. The snapshot reads its cursor and its rows in one read transaction, so
//     the rows are exactly the state at the cursor.
//  2. A feed page lists, in log order, the entries after the cursor, each
//     with the record as it is now (an entity that is gone by now is left to
//     its later tombstone); an entity logged twice in one page appears once,
//     at its last place. Applying the pages in order from any cursor a client
//     was given leads to the rows of a snapshot taken at the end.
//  3. next_cursor is never before the cursor asked with.
#pragma once

#include "core/status.h"
#include "db/pool.h"
#include "sync/feed_cursor.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace mellora::sync {

inline constexpr int kDefaultPage = 500;
inline constexpr int kMaxPage = 1000;

class Feed {
 public:
  explicit Feed(std::shared_ptr<db::Pool> pool);

  // {cursor, counts: {notes, todos, todo_occurrences, attachments,
  // estimated_bytes}, notes, todos, todo_occurrences, attachments}, as the
  // dumped answer text (its size is the estimate).
  Result<std::string> snapshot(const std::string& account_id);

  // {items, next_cursor, has_more}. BadRequest for a cursor that this
  // account was not given.
  Result<nlohmann::json> changes(const std::string& account_id, const std::string& cursor, int limit);

  const CursorCodec& codec() const { return codec_; }

 private:
  std::shared_ptr<db::Pool> pool_;
  CursorCodec codec_;
};

}  // namespace mellora::sync
