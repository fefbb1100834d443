// The attachments a note body refers to, found in one pass over the body.
//
// A body refers to an attachment by its address "/api/attachments/{id}"
// (letters in any case). The SQLite function attachment_refs(body) answers
// the ids as a JSON array, so the triggers that tie uploads to notes read
// the body once per write whatever the number of uploads waiting.
#pragma once

#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

namespace mellora::attachments {

// The distinct ids (lower case) after "/api/attachments/" in `body`, in the
// order they first appear.
std::vector<std::string> referenced_attachment_ids(std::string_view body);

// Adds attachment_refs(text) to the connection. Throws std::runtime_error
// when SQLite refuses.
void register_attachment_functions(sqlite3* db);

}  // namespace mellora::attachments
