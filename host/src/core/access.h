// Access rules of the bridge: which commands the page may call, and from
// where. The one rule set applies to the window "main" only, and only while
// that window shows the host's own pages.
#pragma once

#include "core/status.h"

#include <span>
#include <string>
#include <string_view>

namespace mellora::host {

inline constexpr std::string_view kAccessRuleSetId = "mellora-windows-poc";
inline constexpr std::string_view kAccessRuleSetDescription = "Mellora Windows desktop runtime proof of concept";

// Sorted; every other command is refused.
std::span<const std::string_view> allowed_commands();
bool is_allowed_command(std::string_view command);

// Admits a call of `command` coming from the page at `page_url` in the window
// labelled `window_label`. Failure texts: "command not allowed: <name>",
// "command refused for window: <label>", "command refused for origin: <origin>".
Status admit_command(std::string_view command, std::string_view window_label, std::string_view page_url);

}  // namespace mellora::host
