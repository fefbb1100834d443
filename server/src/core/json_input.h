// Reading a JSON request body field by field. Every problem is collected as
// a validation item {loc, msg, type} with a Chinese message; the caller
// answers 422 with status() when !ok(). Nothing here throws.
#pragma once

#include "core/status.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mellora {

// Deepest nesting of arrays and objects accepted in any JSON input. The
// records this service takes are a few levels deep; a bound keeps every
// later copy, comparison and dump of the value shallow.
inline constexpr int kMaxJsonDepth = 32;

// Parses `text` allowing at most `max_depth` levels of nesting. Answers
// nullopt for invalid JSON; sets `too_deep` when nesting went past the
// bound (the parser itself works without recursion, so the attempt is safe).
std::optional<nlohmann::json> parse_json_bounded(const std::string& text, bool& too_deep,
                                                 int max_depth = kMaxJsonDepth);

// The exact integer a JSON number holds, or nullopt when it is no integer or
// does not fit in 64 signed bits (a float counts when it has no fraction).
std::optional<long long> json_integer(const nlohmann::json& v);

class JsonInput {
 public:
  enum class Need { kRequired, kOptional };

  // Parses `text`. Invalid JSON, nesting deeper than kMaxJsonDepth or a
  // value other than an object is recorded as an error (an empty text counts as an empty object when
  // `empty_is_object`).
  explicit JsonInput(const std::string& text, bool empty_is_object = false);

  bool ok() const { return errors_.empty(); }
  Status status() const { return Status::InvalidList(errors_); }

  bool has(const char* key) const;
  // Text field; a NUL character is refused. `trimmed` trims before the length checks; `min_chars` and
  // `max_chars` count code points (0 = no limit).
  std::optional<std::string> text(const char* key, const char* label, Need need, std::size_t max_chars = 0,
                                  bool trimmed = false, std::size_t min_chars = 0);
  std::optional<long long> integer(const char* key, const char* label, Need need, long long min_value,
                                   long long max_value);
  std::optional<bool> boolean(const char* key, const char* label, Need need);
  // "YYYY-MM-DD" naming a real day.
  std::optional<std::string> date(const char* key, const char* label, Need need);
  // The raw member, or nullptr.
  const nlohmann::json* raw(const char* key) const;
  const nlohmann::json& root() const { return root_; }

  void fail(const std::string& msg, const char* key = nullptr);

 private:
  const nlohmann::json* present(const char* key, const char* label, Need need);
  nlohmann::json root_ = nlohmann::json::object();
  nlohmann::json errors_ = nlohmann::json::array();
};

}  // namespace mellora
