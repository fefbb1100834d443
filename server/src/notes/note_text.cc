/*
 * Decides whether an edit of a note body did nothing but tick or untick task items. Both texts are
 * cut into lines and compared pair by pair; a pair that differs passes only when task_box finds a
 * box at the same offset in both and the rest of the line is equal.
 */
#include "notes/note_text.h"

#include <vector>

namespace mellora {

namespace {

// The views point into `s`, which must outlive them. Text ending in a line break yields a last
// empty line, so "a" and "a\n" differ in line count.
std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

// Offset of the box character of a task item ("[ ]" or "[x]") on the line,
// or npos. Accepts block-quote prefixes, indentation, bullets "-", "+", "*"
// and ordered markers "1." / "1)".
std::size_t task_box(std::string_view line) {
  std::size_t i = 0;
  auto skip_spaces = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  skip_spaces();
  while (i < line.size() && line[i] == '>') {
    ++i;
    skip_spaces();
  }
  if (i < line.size() && (line[i] == '-' || line[i] == '+' || line[i] == '*')) {
    ++i;
  } else {
    // Counting stops at ten digits, so a longer number meets a digit where "." or ")" must stand
    // and is refused.
    std::size_t digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 10) ++i, ++digits;
    if (digits == 0 || i >= line.size() || (line[i] != '.' && line[i] != ')')) return std::string_view::npos;
    ++i;
  }
  if (i >= line.size() || (line[i] != ' ' && line[i] != '\t')) return std::string_view::npos;
  skip_spaces();
  // The bound keeps line[i + 2] readable. In "- [x] milk" the bracket is at 2, so the answer is 3.
  if (i + 2 < line.size() + 0 && line[i] == '[' && line[i + 2] == ']' &&
      (line[i + 1] == ' ' || line[i + 1] == 'x' || line[i + 1] == 'X'))
    return i + 1;
  return std::string_view::npos;
}

}  // namespace

bool is_checkbox_only_change(std::string_view before, std::string_view after) {
  if (before == after) return false;
  auto a = lines(before), b = lines(after);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (a[i].size() != b[i].size()) return false;
    auto pos = task_box(a[i]);
    if (pos == std::string_view::npos || task_box(b[i]) != pos) return false;
    if (a[i].substr(0, pos) != b[i].substr(0, pos) || a[i].substr(pos + 1) != b[i].substr(pos + 1)) return false;
  }
  return true;
}

}  // namespace mellora
