// The two preference records kept with each account.
#pragma once

#include "core/status.h"

#include <nlohmann/json.hpp>

#include <string>

namespace mellora {

nlohmann::json default_editor_preferences();
nlohmann::json default_session_preferences();

// The stored record laid over the defaults (stored keys win).
nlohmann::json effective_editor_preferences(const nlohmann::json& stored);
nlohmann::json effective_session_preferences(const nlohmann::json& stored);

// Validates `incoming` (a whole or partial editor preferences object) and
// answers the record to store: `current` with the incoming keys laid over
// it. `style_history` in `incoming` is ignored; when the line heights,
// spacings or heading numbering change, the history gains the style in
// force from `now` (and, on the first change, the style in force before it
// with effective_at null), so a note keeps the style in force when it was
// created. Invalid input: Status::InvalidList with Chinese messages.
Result<nlohmann::json> apply_editor_preferences(const nlohmann::json& current,
                                                const nlohmann::json& incoming,
                                                const std::string& now);

// The part of the preferences that style_history records.
nlohmann::json style_snapshot(const nlohmann::json& prefs);

// Validates {web, mobile_app, desktop_app} (each 1, 7, 14, 30, 90 or 365).
Result<nlohmann::json> validate_session_preferences(const nlohmann::json& incoming);

// Login lifetime in days for a client platform ("web", "mobile_app",
// "desktop_app"; anything else counts as "web").
int session_lifetime_days(const nlohmann::json& stored_session_prefs, const std::string& platform);

}  // namespace mellora
