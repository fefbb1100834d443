#include "core/access.h"

#include "core/app_identity.h"
#include "core/command_table.h"
#include "core/url.h"

#include <algorithm>
#include <array>

namespace mellora::host {
namespace {

// The allow-list is the names of the command table, in its order.
constexpr std::array<std::string_view, kCommandTable.size()> AllowedNames() {
  std::array<std::string_view, kCommandTable.size()> names{};
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) names[i] = kCommandTable[i].name;
  return names;
}

constexpr std::array<std::string_view, kCommandTable.size()> kAllowed = AllowedNames();

}  // namespace

std::span<const std::string_view> AllowedCommands() {
  static_assert(std::is_sorted(kAllowed.begin(), kAllowed.end()));
  return kAllowed;
}

bool IsAllowedCommand(std::string_view command) { return FindCommand(command).has_value(); }

Status AdmitCommand(std::string_view command, std::string_view window_label, std::string_view page_url) {
  if (window_label != kMainWindowLabel) {
    return Fail("command refused for window: " + std::string(window_label));
  }
  const auto origin = OriginOf(page_url);
  if (!origin || *origin != kHostOrigin) {
    return Fail("command refused for origin: " + origin.value_or(std::string(page_url)));
  }
  if (!IsAllowedCommand(command)) return Fail("command not allowed: " + std::string(command));
  return Ok();
}

}  // namespace mellora::host
