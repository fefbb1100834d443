/*
 * Turns a JSON body into root_ and serves its members as checked optionals. Each typed reader asks
 * present() for the member, tests its type, then applies its limits. Failures return nullopt and
 * append to errors_ through fail(), without stopping later reads. When parsing fails, root_ keeps
 * its default empty object.
 */
#include "core/json_input.h"

#include "core/text.h"

namespace mellora {

JsonInput::JsonInput(const std::string& text, bool empty_is_object) {
  if (text.empty() && empty_is_object) return;
  // With exceptions off, a syntax error yields a discarded value instead of a throw.
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    fail("请求内容不是有效的 JSON。");
    return;
  }
  if (!parsed.is_object()) {
    fail("请求内容必须是一个 JSON 对象。");
    return;
  }
  root_ = std::move(parsed);
}

// For key "name" the entry's `loc` is ["body","name"]; without a key it is just ["body"].
void JsonInput::fail(const std::string& msg, const char* key) {
  nlohmann::json loc = nlohmann::json::array({"body"});
  if (key) loc.push_back(key);
  errors_.push_back({{"loc", loc}, {"msg", msg}, {"type", "value_error"}});
}

// A member holding null counts as not there, matching present().
bool JsonInput::has(const char* key) const {
  auto it = root_.find(key);
  return it != root_.end() && !it->is_null();
}

// Returns a pointer into root_, also for a null member, so callers must handle null themselves.
const nlohmann::json* JsonInput::raw(const char* key) const {
  auto it = root_.find(key);
  return it == root_.end() ? nullptr : &*it;
}

const nlohmann::json* JsonInput::present(const char* key, const char* label, Need need) {
  auto it = root_.find(key);
  if (it == root_.end() || it->is_null()) {
    // Only required fields record an error here; callers return nullopt in both cases.
    if (need == Need::kRequired) fail(std::string("缺少") + label + "。", key);
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> JsonInput::text(const char* key, const char* label, Need need,
                                           std::size_t max_chars, bool trimmed,
                                           std::size_t min_chars) {
  const auto* v = present(key, label, need);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    fail(std::string(label) + "必须是文本。", key);
    return std::nullopt;
  }
  std::string s = v->get<std::string>();
  // Must run before the count so that outer white space does not use up the limits: "  ab " counts
  // as 2.
  if (trimmed) s = trim(s);
  // Counts code points, not bytes: "你好" is 2 although it takes 6 bytes.
  std::size_t n = utf8_length(s);
  if (min_chars > 0 && n < min_chars) {
    // A minimum of 1 gets the "must not be empty" wording instead of a count.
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

std::optional<long long> JsonInput::integer(const char* key, const char* label, Need need,
                                            long long min_value, long long max_value) {
  const auto* v = present(key, label, need);
  if (!v) return std::nullopt;
  long long n;
  // Covers signed and unsigned JSON integers; floats go to the next branch.
  if (v->is_number_integer()) {
    n = v->get<long long>();
  } else if (v->is_number_float() && v->get<double>() == static_cast<double>(static_cast<long long>(
                                                            v->get<double>()))) {
    // Reached when the round trip through long long changed nothing: 3.0 becomes 3, while 3.5
    // truncates to 3, differs and is refused.
    n = static_cast<long long>(v->get<double>());
  } else {
    fail(std::string(label) + "必须是整数。", key);
    return std::nullopt;
  }
  // The limits themselves are allowed.
  if (n < min_value || n > max_value) {
    fail(std::string(label) + "超出允许范围。", key);
    return std::nullopt;
  }
  return n;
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
  // A non-string stops at the first test, before get<std::string>() could throw; "2023-02-29"
  // fails the second.
  if (!v->is_string() || !is_valid_date(v->get<std::string>())) {
    fail(std::string(label) + "必须是 YYYY-MM-DD 格式的日期。", key);
    return std::nullopt;
  }
  return v->get<std::string>();
}

}  // namespace mellora
