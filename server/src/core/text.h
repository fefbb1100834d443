// Small text helpers shared by validation and the store.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mellora {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_valid_utf8(std::string_view s);
// Number of Unicode code points in valid UTF-8 text.
std::size_t utf8_length(std::string_view s);
// The first `max_chars` code points of `s` (never splits a code point).
std::string utf8_prefix(std::string_view s, std::size_t max_chars);
// Removes leading and trailing Unicode white space (ASCII, NBSP, U+3000).
std::string trim(std::string_view s);
std::string ascii_lower(std::string_view s);
// True for "YYYY-MM-DD" naming a real calendar day.
bool is_valid_date(std::string_view s);
// Number of days in `month` (1-12) of `year`.
int days_in_month(int year, int month);
// Decodes %XX escapes (and '+' as space when `plus_is_space`). Returns false
// for malformed escapes.
bool percent_decode(std::string_view in, std::string& out, bool plus_is_space);

}  // namespace mellora
