// JSON text written straight into a string, for answers sent often enough
// that building a nlohmann::json tree first is a measurable cost (note
// lists). The bytes equal what nlohmann::json::dump(-1, ' ', false,
// error_handler_t::replace) writes for the same values: keys must be
// written in the order dump uses (sorted), strings are escaped the same way,
// and invalid UTF-8 is replaced the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mellora {

// Appends `s` as a JSON string.
void append_json_string(std::string& out, std::string_view s);

// Appends `"key":` (the key is written as given: plain ASCII).
inline void append_json_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void append_json_int(std::string& out, std::int64_t v);

inline void append_json_bool(std::string& out, bool v) { out += v ? "true" : "false"; }

// A string, or null when there is none (an optional std::string converts).
inline void append_json_optional(std::string& out, const std::optional<std::string_view>& s) {
  if (s)
    append_json_string(out, *s);
  else
    out += "null";
}

}  // namespace mellora
