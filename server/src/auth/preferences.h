// The two preference records kept with each account.
#pragma once

#include "core/status.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mellora {

nlohmann::json default_editor_preferences();
nlohmann::json default_session_preferences();

// The stored record laid over the defaults (stored keys win).
nlohmann::json effective_editor_preferences(const nlohmann::json& stored);
nlohmann::json effective_session_preferences(const nlohmann::json& stored);

// Largest editor preference record (as JSON text) without its style
// history, and most entries kept in that history.
inline constexpr std::size_t kMaxEditorPreferencesBytes = 64 * 1024;
inline constexpr std::size_t kMaxStyleHistory = 100;

// What the caller knows about the account's notes when preferences change.
struct StyleHistoryHint {
  // created_at of the account's newest note (trashed ones included), or
  // nullopt when it has none.
  std::optional<std::string> newest_note_created_at;
};

// Validates `incoming` (a whole or partial editor preferences object) and
// answers the record to store: `current` with the incoming keys laid over
// it. `style_history` in `incoming` is ignored; when the line heights,
// spacings or heading numbering change, the history gains the style in
// force from `now` (and, on the first change, the style in force before it
// with effective_at null), so a note keeps the style in force when it was
// created. With a `hint`, a last history entry that no note was created
// under is replaced rather than followed; the history keeps at most
// kMaxStyleHistory entries (the first, undated one always stays), and a
// record above kMaxEditorPreferencesBytes is refused. Invalid input:
// Status::InvalidList with Chinese messages.
Result<nlohmann::json> apply_editor_preferences(const nlohmann::json& current, const nlohmann::json& incoming,
                                                const std::string& now, const StyleHistoryHint* hint = nullptr);

// The part of the preferences that style_history records.
nlohmann::json style_snapshot(const nlohmann::json& prefs);

// Validates {web, mobile_app, desktop_app} (each 1, 7, 14, 30, 90 or 365).
Result<nlohmann::json> validate_session_preferences(const nlohmann::json& incoming);

// Login lifetime in days for a client platform ("web", "mobile_app",
// "desktop_app"; anything else counts as "web").
int session_lifetime_days(const nlohmann::json& stored_session_prefs, const std::string& platform);

}  // namespace mellora
