// Pure text rules about note bodies.
#pragma once

#include <string>
#include <string_view>

namespace mellora {

// True when `after` differs from `before` only in the ticked state of task
// items ("- [ ]" <-> "- [x]"), and differs at all.
bool is_checkbox_only_change(std::string_view before, std::string_view after);

// Length of the `snippet` of list items, in code points.
inline constexpr std::size_t kSnippetChars = 200;

}  // namespace mellora
