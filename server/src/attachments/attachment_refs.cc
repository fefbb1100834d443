/*
 * Finds attachment addresses by jumping from slash to slash and testing the prefix only there. The
 * SQL function wraps the same scan and writes the ids as JSON, so C++ and SQL agree on what counts
 * as a reference.
 */
#include "attachments/attachment_refs.h"

#include "attachments/attachment_names.h"

#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace mellora::attachments {

namespace {

constexpr std::string_view kPrefix = "/api/attachments/";
constexpr std::size_t kIdLength = 36;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the body is lowered, so kPrefix must stay in lower case.
bool prefix_at(std::string_view body, std::size_t at) {
  if (body.size() - at < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i)
    if (lower(body[at + i]) != kPrefix[i]) return false;
  return true;
}

// NULL is read as an empty body and gives "[]". The ids hold only hex digits and dashes, so they
// need no JSON escaping.
void attachment_refs_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string_view body(text ? text : "", text ? static_cast<std::size_t>(sqlite3_value_bytes(argv[0])) : 0);
  std::string out = "[";
  for (const auto& id : referenced_attachment_ids(body)) {
    if (out.size() > 1) out += ',';
    out += '"' + id + '"';
  }
  out += ']';
  // SQLITE_TRANSIENT makes SQLite copy the text, as out is destroyed on return.
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::vector<std::string> referenced_attachment_ids(std::string_view body) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  std::size_t at = 0;
  while (at < body.size()) {
    const void* slash = std::memchr(body.data() + at, '/', body.size() - at);
    if (!slash) break;
    at = static_cast<std::size_t>(static_cast<const char*>(slash) - body.data());
    if (!prefix_at(body, at)) {
      ++at;
      continue;
    }
    at += kPrefix.size();
    // Too little text remains for an id here, so no later address can fit either.
    if (body.size() - at < kIdLength) break;
    std::string id(body.substr(at, kIdLength));
    for (auto& c : id) c = lower(c);
    // A rejected id is not skipped: the search resumes right after the prefix and can find an
    // address starting inside it.
    if (is_uuid(id) && seen.insert(id).second) ids.push_back(std::move(id));
  }
  return ids;
}

void register_attachment_functions(sqlite3* db) {
  int rc = sqlite3_create_function_v2(db, "attachment_refs", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, attachment_refs_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw std::runtime_error(std::string("attachment_refs: ") + sqlite3_errstr(rc));
}

}  // namespace mellora::attachments
