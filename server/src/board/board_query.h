// The query every board call shares: start_date and end_date (both
// required, start not after end), repeated selected_range "start/end" (the
// buckets picked in the strip; none means the whole range), and the
// optional topic_id and tag_id filters.
#pragma once

#include "core/status.h"
#include "http/message.h"
#include "topics/note_filter.h"

#include <string>
#include <utility>
#include <vector>

namespace mellora::board {

struct BoardRange {
  std::string start_date, end_date;
  std::vector<std::pair<std::string, std::string>> selected;
  topics::NoteFilter notes;
};

// Invalid (a validation list naming the parameter) for a missing or
// malformed date or range.
Result<BoardRange> parse_board_range(const http::Request& req);

}  // namespace mellora::board
