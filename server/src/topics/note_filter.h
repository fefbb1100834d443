// The topic and tag filter that search, the todo lists and the board share:
// a note passes when it is filed under the topic or any topic below it, and
// carries the tag. Each present filter adds one SQL condition on a note id
// column, with its values as parameters.
#pragma once

#include "core/status.h"
#include "db/pool.h"

#include <optional>
#include <string>
#include <vector>

namespace mellora::topics {

struct NoteFilter {
  std::optional<std::string> topic_id;
  std::optional<std::string> tag_id;
  bool empty() const { return !topic_id && !tag_id; }
};

// The filter of the query parameters `topic_id` and `tag_id`; an empty value
// is no filter.
inline NoteFilter note_filter_of(const std::optional<std::string>& topic_id, const std::optional<std::string>& tag_id) {
  NoteFilter f;
  if (topic_id && !topic_id->empty()) f.topic_id = topic_id;
  if (tag_id && !tag_id->empty()) f.tag_id = tag_id;
  return f;
}

// Appends " AND <note_id_column> IN (...)" for each present filter to
// `where` and its parameters to `args`. Only topics and tags of
// `account_id` match.
void append_note_filter(const NoteFilter& f, const std::string& account_id, const std::string& note_id_column,
                        std::string& where, std::vector<std::string>& args);

// NotFound when the filter names a topic or tag the account does not have
// (missing, deleted, or another account's).
Status check_note_filter(db::Pool& pool, const std::string& account_id, const NoteFilter& f);

}  // namespace mellora::topics
