/*
 * Rewrites attachment addresses in a note body and works out the editor style for a note's
 * creation time. The two jobs share no state: the first is a single left-to-right scan that asks a
 * callback for each replacement, the second lays spacing from a history snapshot over the current
 * preferences.
 */
#include "shares/shared_body.h"

#include "attachments/attachment_names.h"
#include "auth/preferences.h"

namespace mellora::shares {

using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "/api/attachments/";
constexpr std::size_t kIdLength = 36;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Needs `at` <= body.size(), since the unsigned subtraction would otherwise wrap and pass the
// length check.
bool prefix_at(std::string_view body, std::size_t at) {
  if (body.size() - at < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i)
    if (lower(body[at + i]) != kPrefix[i]) return false;
  return true;
}

// Replaces the spacing fields of `style` by those of `snapshot`.
void take_spacing(json& style, const json& snapshot) {
  // Indexing a string or number by key would throw, so a part that isn't an object on either side
  // leaves the style as it was.
  if (!snapshot.is_object() || !style.is_object()) return;
  for (const char* k : {"line_height", "paragraph_spacing_before", "paragraph_spacing_after"})
    if (snapshot.contains(k)) style[k] = snapshot[k];
}

}  // namespace

std::string rewrite_attachment_addresses(std::string_view body,
                                         const std::function<std::optional<std::string>(const std::string&)>& replace) {
  std::string out;
  out.reserve(body.size());
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t slash = body.find('/', at);
    if (slash == std::string_view::npos) break;
    out.append(body.substr(at, slash - at));
    at = slash;
    // prefix_at must come first: it proves that 17 characters are there, so the subtraction can't
    // wrap. A full address takes 17 + 36 = 53.
    if (prefix_at(body, at) && body.size() - at - kPrefix.size() >= kIdLength) {
      std::string id(body.substr(at + kPrefix.size(), kIdLength));
      for (auto& c : id) c = lower(c);
      if (attachments::is_uuid(id)) {
        if (auto to = replace(id)) {
          out += *to;
          // Resumes after the id, so the replacement text is never scanned itself.
          at += kPrefix.size() + kIdLength;
          continue;
        }
      }
    }
    // Only the slash is consumed, so an address starting at a later one is still found: in
    // "/api/api/attachments/..." the match begins at offset 4.
    out += '/';
    ++at;
  }
  out.append(body.substr(std::min(at, body.size())));
  return out;
}

json note_editor_style(const json& stored_prefs, const std::string& created_at) {
  json prefs = effective_editor_preferences(stored_prefs);
  json style = {{"body", prefs["body"]}, {"h1", prefs["h1"]},     {"h2", prefs["h2"]},
                {"h3", prefs["h3"]},     {"list", prefs["list"]}, {"heading_numbering", prefs["heading_numbering"]}};
  const json& history = prefs["style_history"];
  if (!history.is_array()) return style;
  // The last entry in force at the note's creation, in list order; times are
  // the service's own ISO texts, which compare as text.
  const json* found = nullptr;
  for (const auto& entry : history) {
    if (!entry.is_object() || !entry.contains("snapshot")) continue;
    const auto& at = entry.contains("effective_at") ? entry["effective_at"] : json(nullptr);
    // A missing or null time counts as in force from the start. With entries null, 2024-01-01 and
    // 2024-03-01, a note of 2024-02-10 gets the second.
    if (at.is_null() || (at.is_string() && at.get<std::string>() <= created_at)) found = &entry;
  }
  if (!found) return style;
  const json& snap = (*found)["snapshot"];
  for (const char* k : {"body", "h1", "h2", "h3", "list"})
    if (snap.contains(k)) take_spacing(style[k], snap[k]);
  // take_spacing copies nulls too, so a list's null spacing before becomes 0 here.
  if (style["list"].is_object() && style["list"].contains("paragraph_spacing_before") &&
      style["list"]["paragraph_spacing_before"].is_null())
    style["list"]["paragraph_spacing_before"] = 0;
  if (snap.contains("heading_numbering") && snap["heading_numbering"].is_object())
    style["heading_numbering"] = snap["heading_numbering"];
  return style;
}

}  // namespace mellora::shares
