/*
 * Parses a request body into root_ and lets callers read typed fields from it. The typed readers
 * first go through present(), which settles missing and null members, then check type and limits.
 * Problems go through fail() into errors_ and reading continues, so one pass can gather several. A
 * failed parse leaves root_ an empty object, so later reads stay valid but required fields add
 * their own errors.
 */
#include "core/json_input.h"

#include "core/text.h"

#include <cmath>
#include <limits>

namespace mellora {

std::optional<long long> json_integer(const nlohmann::json& v) {
  // Must come first: is_number_integer() is also true for unsigned values, and 9223372036854775808
  // would not fit the signed result.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 2^63 itself does not fit; every double below it in magnitude does.
    if (!std::isfinite(d) || std::trunc(d) != d || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
      return std::nullopt;
    return static_cast<long long>(d);
  }
  return std::nullopt;
}

// A value can come back even when `too_deep` is set, with the deep parts dropped, so callers must
// test the flag before using the result.
std::optional<nlohmann::json> parse_json_bounded(const std::string& text, bool& too_deep, int max_depth) {
  too_deep = false;
  // Opening a container deeper than allowed drops it (the parser skips it
  // without building anything) and marks the input.
  nlohmann::json::parser_callback_t cb = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    // The outermost container opens at depth 0. With max_depth 2, [[1]] passes, while the third
    // bracket of [[[1]]] arrives at depth 2 and is refused.
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= max_depth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  auto parsed = nlohmann::json::parse(text, cb, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

JsonInput::JsonInput(const std::string& text, bool empty_is_object) {
  if (text.empty() && empty_is_object) return;
  bool too_deep = false;
  auto parsed = parse_json_bounded(text, too_deep);
  // Tested before `parsed`, so text that is both too deep and malformed is reported as too deep.
  if (too_deep) {
    fail("请求内容嵌套层级过深。");
    return;
  }
  if (!parsed) {
    fail("请求内容不是有效的 JSON。");
    return;
  }
  if (!parsed->is_object()) {
    fail("请求内容必须是一个 JSON 对象。");
    return;
  }
  root_ = std::move(*parsed);
}

// Builds `loc` as ["body"] for the whole body or ["body", key] for one field.
void JsonInput::fail(const std::string& msg, const char* key) {
  nlohmann::json loc = nlohmann::json::array({"body"});
  if (key) loc.push_back(key);
  errors_.push_back({{"loc", loc}, {"msg", msg}, {"type", "value_error"}});
}

bool JsonInput::has(const char* key) const {
  auto it = root_.find(key);
  return it != root_.end() && !it->is_null();
}

// Unlike has(), treats an explicit null as found. The pointer refers into root_ and must not
// outlive this object.
const nlohmann::json* JsonInput::raw(const char* key) const {
  auto it = root_.find(key);
  return it == root_.end() ? nullptr : &*it;
}

// Null counts as missing. For an optional field nullptr adds no error, so only ok() separates an
// absent field from a bad one.
const nlohmann::json* JsonInput::present(const char* key, const char* label, Need need) {
  auto it = root_.find(key);
  if (it == root_.end() || it->is_null()) {
    if (need == Need::kRequired) fail(std::string("缺少") + label + "。", key);
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> JsonInput::text(const char* key, const char* label, Need need, std::size_t max_chars,
                                           bool trimmed, std::size_t min_chars) {
  const auto* v = present(key, label, need);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    fail(std::string(label) + "必须是文本。", key);
    return std::nullopt;
  }
  std::string s = v->get<std::string>();
  if (s.find('\0') != std::string::npos) {
    fail(std::string(label) + "不能包含空字符。", key);
    return std::nullopt;
  }
  // Trimming precedes counting, so "   " with min_chars 1 is reported as empty.
  if (trimmed) s = trim(s);
  std::size_t n = utf8_length(s);
  // The minimum also binds optional fields once they are present.
  if (min_chars > 0 && n < min_chars) {
    if (min_chars == 1)
      fail(std::string(label) + "不能为空。", key);
    else
      fail(std::string(label) + "至少需要 " + std::to_string(min_chars) + " 个字符。", key);
    return std::nullopt;
  }
  if (max_chars > 0 && n > max_chars) {
    fail(std::string(label) + "不能超过 " + std::to_string(max_chars) + " 个字符。", key);
    return std::nullopt;
  }
  return s;
}

std::optional<long long> JsonInput::integer(const char* key, const char* label, Need need, long long min_value,
                                            long long max_value) {
  const auto* v = present(key, label, need);
  if (!v) return std::nullopt;
  auto n = json_integer(*v);
  if (!n) {
    fail(std::string(label) + "必须是整数。", key);
    return std::nullopt;
  }
  // Both bounds are inclusive: for 1 to 10, 10.0 is accepted as 10 and 11 is refused.
  if (*n < min_value || *n > max_value) {
    fail(std::string(label) + "超出允许范围。", key);
    return std::nullopt;
  }
  return *n;
}

std::optional<bool> JsonInput::boolean(const char* key, const char* label, Need need) {
  const auto* v = present(key, label, need);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    fail(std::string(label) + "必须是 true 或 false。", key);
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::string> JsonInput::date(const char* key, const char* label, Need need) {
  const auto* v = present(key, label, need);
  if (!v) return std::nullopt;
  // The type test must come first, because get<std::string>() throws on other types.
  if (!v->is_string() || !is_valid_date(v->get<std::string>())) {
    fail(std::string(label) + "必须是 YYYY-MM-DD 格式的日期。", key);
    return std::nullopt;
  }
  return v->get<std::string>();
}

}  // namespace mellora
