// The notes side of the board: the live notes (todo sources left out) whose
// day falls in a range, and their number per day. The todo side is
// todos::TodoStore::board and todos::board_day_counts.
#pragma once

#include "board/board_query.h"
#include "core/status.h"
#include "db/pool.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mellora::board {

struct BoardNote {
  std::string id, title, note_date;
  bool pinned = false;
};

struct BoardNotePage {
  std::int64_t total = 0;
  std::vector<BoardNote> items;  // by day, pinned first, then last changed first
};

Result<BoardNotePage> board_notes(db::Pool& pool, const std::string& account_id, const BoardRange& range, int limit,
                                  int offset);

// Notes per day of the range that has any, in date order.
Result<std::vector<std::pair<std::string, std::int64_t>>> board_note_days(db::Pool& pool, const std::string& account_id,
                                                                          const BoardRange& range);

}  // namespace mellora::board
