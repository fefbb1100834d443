// The plain text of a note body: what a reader sees, with the Markdown
// structure, style spans, indentation and geometry markers and memo tags
// taken out. The rules are those of the client's plain-text rendering
// (client/content/body/plainText.ts); both sides are checked against one
// table of cases (client/content/body/plainTextCases.json).
//
// Search matches this text, folded, never the Markdown source.
#pragma once

#include <string>
#include <string_view>

namespace mellora {

// The plain text of a whole body (valid UTF-8): white-space runs become one
// space, and the result is trimmed.
std::string body_plain_text(std::string_view markdown);

// Simple Unicode case folding, code point by code point (as a JavaScript
// regular expression with the "iu" flags compares), so that "FÉ" finds "Café".
std::string fold_case(std::string_view text);

// The text a note's search matches: its title and the plain text of its
// body, white space collapsed, case folded, joined by a line end (which no
// needle holds, so a match never spans title and body).
std::string note_search_text(std::string_view title, std::string_view body_md);

// A search text as it is matched: trimmed, white-space runs made one space,
// case folded.
std::string search_needle(std::string_view query);

// Version of the rules above. Stored beside the computed texts; raising it
// makes the store recompute every note's search text at start-up.
inline constexpr int kSearchTextRulesVersion = 1;

}  // namespace mellora
