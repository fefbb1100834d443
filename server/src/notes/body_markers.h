// The two comment markers of the note body dialect (described at the top of
// client/content/body/index.ts): the indent marker before an indented block
// and the geometry marker before a table. The service only recognises them;
// this header alone spells their prefixes on this side.
#pragma once

#include <string_view>

namespace mellora {

inline constexpr std::string_view kIndentMarkerPrefix = "<!-- ml:indent:";
inline constexpr std::string_view kGeometryMarkerPrefix = "<!-- tbl-geometry:";

// Whether `text` starts with either marker.
inline bool starts_with_body_marker(std::string_view text) {
  return text.starts_with(kIndentMarkerPrefix) || text.starts_with(kGeometryMarkerPrefix);
}

}  // namespace mellora
