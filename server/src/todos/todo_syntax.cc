/*
 * Reads and rewrites the inline tags of a task line as pure string work, with no state kept
 * between calls. Content is split into words on spaces and tabs, and a word is a tag only if its
 * parser accepts it, so a malformed tag is handled as ordinary text. Reading goes through
 * parse_tags and read_memo; the set_ functions and apply_schedule return a new line built from the
 * old one. Both directions share the same parsers, so what a rewrite removes or replaces is what a
 * read recognises.
 */
#include "todos/todo_syntax.h"

#include "core/text.h"

#include <sodium.h>
#include <vector>

namespace mellora::todos {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

struct Word {
  std::size_t begin, end;
};

// Returns offsets into `s` rather than copies, so callers can cut or splice the original text and
// leave the bytes between words alone.
std::vector<Word> split_words(std::string_view s) {
  std::vector<Word> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    if (i >= s.size()) break;
    std::size_t b = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    out.push_back({b, i});
  }
  return out;
}

// The argument of `name(` ... `)` when `w` is exactly that form.
std::optional<std::string_view> call_arg(std::string_view w, std::string_view name) {
  // The minimum of name plus two characters keeps the opening and closing parentheses distinct and
  // makes the index after the name valid. "@due()" passes with an empty argument, which each
  // caller must judge itself.
  if (w.size() < name.size() + 2 || w.substr(0, name.size()) != name || w[name.size()] != '(' || w.back() != ')')
    return std::nullopt;
  return w.substr(name.size() + 1, w.size() - name.size() - 2);
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

struct Due {
  std::string date;
  std::optional<std::string> time;
};

std::optional<Due> parse_due(std::string_view w) {
  auto arg = call_arg(w, "@due");
  if (!arg) return std::nullopt;
  std::string_view date = arg->substr(0, 10);
  if (!is_valid_date(date)) return std::nullopt;
  if (arg->size() == 10) return Due{std::string(date), std::nullopt};
  // Only lengths 10 and 16 are accepted: "2026-03-01T09:30" is 10 + 1 + 5 characters, while the
  // same with seconds is refused and the whole word stays text.
  if (arg->size() != 16 || (*arg)[10] != 'T' || !valid_time(arg->substr(11))) return std::nullopt;
  return Due{std::string(date), std::string(arg->substr(11))};
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n;
    unsigned cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else
      return false;
    for (int k = 1; k <= n; ++k) {
      // A sequence cut off by the end of the text is refused before its missing byte is read.
      if (i + k >= s.size()) return false;
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF. The bytes C0 80, for example,
    // decode to 0, which is below 0x80 and so may not take two bytes.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::optional<std::string> decode_memo(std::string_view w) {
  auto arg = call_arg(w, "@memo64");
  if (!arg) return std::nullopt;
  for (char c : *arg)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return std::nullopt;
  // A single leftover base64 character carries 6 bits, too few for a byte, so no valid payload has
  // this length.
  if (arg->size() % 4 == 1) return std::nullopt;
  // Four base64 characters hold three bytes, so a buffer as long as the payload is large enough;
  // it is cut to the decoded length below. An empty payload skips the decoder and is a valid,
  // empty memo.
  std::string out(arg->size(), '\0');
  size_t len = 0;
  if (!arg->empty() &&
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), arg->data(), arg->size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  out.resize(len);
  if (!valid_utf8(out)) return std::nullopt;
  return out;
}

enum class Kind { kText, kDue, kRepeat, kMemo, kPin };

Kind classify(std::string_view w) {
  if (w == "!p1") return Kind::kPin;
  if (parse_due(w)) return Kind::kDue;
  if (auto a = call_arg(w, "@repeat"); a && parse_repeat_args(*a)) return Kind::kRepeat;
  if (decode_memo(w)) return Kind::kMemo;
  return Kind::kText;
}

// `s` without the words for which `drop` holds; each dropped word takes the
// white space before it (or after it, when it opens the text).
template <class Pred>
std::string remove_words(std::string_view s, Pred drop) {
  auto words = split_words(s);
  // Marking bytes instead of erasing them keeps the word offsets valid throughout, and
  // neighbouring dropped words may claim the same white space. "buy !p1 milk" loses " !p1" and
  // becomes "buy milk".
  std::vector<bool> keep(s.size(), true);
  for (const auto& w : words) {
    if (!drop(s.substr(w.begin, w.end - w.begin))) continue;
    std::size_t b = w.begin, e = w.end;
    if (b > 0) {
      while (b > 0 && is_space(s[b - 1])) --b;
    } else {
      while (e < s.size() && is_space(s[e])) ++e;
    }
    for (std::size_t i = b; i < e; ++i) keep[i] = false;
  }
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (keep[i]) out += s[i];
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && is_space(s.back())) s.pop_back();
  return s;
}

std::string due_word(const std::string& date, const std::optional<std::string>& time) {
  return "@due(" + date + (time ? "T" + *time : "") + ")";
}

// Writes the fields unchecked. Values outside the ranges parse_repeat_args accepts would read back
// as plain text.
std::string repeat_word(const Recurrence& r) {
  return "@repeat(" + r.frequency + "," + std::to_string(r.interval) + "," + std::to_string(r.anchor) + "," + r.series +
         ")";
}

}  // namespace

bool valid_time(std::string_view t) {
  if (t.size() != 5 || t[2] != ':' || !all_digits(t.substr(0, 2)) || !all_digits(t.substr(3))) return false;
  int h = (t[0] - '0') * 10 + (t[1] - '0');
  int m = (t[3] - '0') * 10 + (t[4] - '0');
  return h < 24 && m < 60;
}

bool valid_series(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::optional<Recurrence> parse_repeat_args(std::string_view args) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    std::size_t comma = args.find(',', at);
    // Empty parts are kept, so "daily,1,0," has four parts and fails on its empty series, not on
    // the count.
    parts.push_back(args.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (parts.size() != 4) return std::nullopt;
  Recurrence r;
  r.frequency = std::string(parts[0]);
  if (r.frequency != "daily" && r.frequency != "weekly" && r.frequency != "monthly") return std::nullopt;
  // Checking for one or two digits first means std::stoi can neither throw nor overflow.
  if (!all_digits(parts[1]) || parts[1].size() > 2 || !all_digits(parts[2]) || parts[2].size() > 2) return std::nullopt;
  r.interval = std::stoi(std::string(parts[1]));
  r.anchor = std::stoi(std::string(parts[2]));
  if (r.interval < 1 || r.interval > 99) return std::nullopt;
  if (r.frequency == "daily" && r.anchor != 0) return std::nullopt;
  if (r.frequency == "weekly" && (r.anchor < 1 || r.anchor > 7)) return std::nullopt;
  if (r.frequency == "monthly" && (r.anchor < 1 || r.anchor > 31)) return std::nullopt;
  if (!valid_series(parts[3])) return std::nullopt;
  // Lower-casing makes ids that differ only in letter case name the same series.
  r.series = ascii_lower(parts[3]);
  return r;
}

TaskTags parse_tags(std::string_view content) {
  TaskTags t;
  std::optional<Recurrence> repeat;
  for (const auto& w : split_words(content)) {
    std::string_view word = content.substr(w.begin, w.end - w.begin);
    if (word == "!p1") {
      t.pinned = true;
    } else if (auto d = parse_due(word)) {
      if (!t.due_date) {
        t.due_date = d->date;
        t.due_time = d->time;
      }
    } else if (auto a = call_arg(word, "@repeat")) {
      // An invalid @repeat leaves `repeat` empty, so a later valid one can still fill it.
      if (!repeat) repeat = parse_repeat_args(*a);
    }
  }
  // Decided after the loop because the @repeat word may stand before the @due word.
  if (t.due_date) t.recurrence = repeat;
  // Later valid @due and @repeat words are dropped from the text too, although their values were
  // ignored above.
  t.text = trim(remove_words(content, [](std::string_view w) {
    Kind k = classify(w);
    return k == Kind::kDue || k == Kind::kRepeat || k == Kind::kPin;
  }));
  t.plain = trim(remove_words(t.text, [](std::string_view w) { return classify(w) == Kind::kMemo; }));
  return t;
}

std::string memo_tag(std::string_view memo) {
  std::string out(sodium_base64_ENCODED_LEN(memo.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(memo.data()), memo.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length from libsodium counts the closing NUL, which must not end up inside the
  // tag. Two memo bytes give a buffer of 4 and a payload of 3 characters.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return "@memo64(" + out + ")";
}

std::optional<std::string> read_memo(std::string_view content) {
  std::optional<std::string> memo;
  for (const auto& w : split_words(content))
    if (auto m = decode_memo(content.substr(w.begin, w.end - w.begin))) memo = m;
  return memo;
}

std::string set_due_word(std::string_view content, const std::string& date, const std::optional<std::string>& time) {
  for (const auto& w : split_words(content)) {
    if (!parse_due(content.substr(w.begin, w.end - w.begin))) continue;
    // Later @due words stay in place; parse_tags takes the first, so the new date is the one that
    // counts.
    return std::string(content.substr(0, w.begin)) + due_word(date, time) + std::string(content.substr(w.end));
  }
  std::string out = rtrim(std::string(content));
  return out + (out.empty() ? "" : " ") + due_word(date, time);
}

std::string set_pin_word(std::string_view content, bool pinned) {
  bool has = false;
  for (const auto& w : split_words(content))
    if (content.substr(w.begin, w.end - w.begin) == "!p1") has = true;
  // A line already in the wanted state comes back byte for byte, trailing white space included.
  if (pinned == has) return std::string(content);
  if (!pinned) return remove_words(content, [](std::string_view w) { return w == "!p1"; });
  std::string out = rtrim(std::string(content));
  return out + (out.empty() ? "" : " ") + "!p1";
}

std::string apply_schedule(std::string_view content, const Schedule& s) {
  // The pin must be noted before the removal below, which drops !p1 along with the other tags.
  // With a new due date of 2026-03-08, "Water plants !p1 @due(2026-03-01)" becomes "Water plants
  // @due(2026-03-08) !p1".
  bool pinned = false;
  for (const auto& w : split_words(content))
    if (content.substr(w.begin, w.end - w.begin) == "!p1") pinned = true;
  std::string out = rtrim(remove_words(content, [](std::string_view w) { return classify(w) != Kind::kText; }));
  auto add = [&out](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
  // A time or recurrence without a due date is not written, matching parse_tags, which reports
  // neither without one.
  if (s.due_date) {
    add(due_word(*s.due_date, s.due_time));
    if (s.recurrence) add(repeat_word(*s.recurrence));
  }
  // The trimmed copy only decides whether there is a memo; the memo itself is encoded with its
  // outer white space.
  if (!trim(s.memo).empty()) add(memo_tag(s.memo));
  if (pinned) add("!p1");
  return out;
}

std::string new_series_id() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  // 16 bytes make 32 hex digits plus the closing NUL, the length valid_series asks for.
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace mellora::todos
