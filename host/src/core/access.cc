/*
 * Decides whether a bridge call may run. admit_command checks the window label, then the page's
 * origin, then the command name, and returns the first refusal. Names are looked up in the command
 * table, and the list behind allowed_commands is built from that table at compile time, so the two
 * cannot drift apart.
 */
#include "core/access.h"

#include "core/app_identity.h"
#include "core/command_table.h"
#include "core/url.h"

#include <algorithm>
#include <array>

namespace mellora::host {
namespace {

// The allow-list is the names of the command table, in its order.
constexpr std::array<std::string_view, kCommandTable.size()> allowed_names() {
  std::array<std::string_view, kCommandTable.size()> names{};
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) names[i] = kCommandTable[i].name;
  return names;
}

constexpr std::array<std::string_view, kCommandTable.size()> kAllowed = allowed_names();

}  // namespace

std::span<const std::string_view> allowed_commands() {
  static_assert(std::is_sorted(kAllowed.begin(), kAllowed.end()));
  return kAllowed;
}

bool is_allowed_command(std::string_view command) { return find_command(command).has_value(); }

Status admit_command(std::string_view command, std::string_view window_label, std::string_view page_url) {
  if (window_label != kMainWindowLabel) {
    return Status::Forbidden("command refused for window: " + std::string(window_label));
  }
  const auto origin = origin_of(page_url);
  // A page URL that yields no origin is refused as well; the message then quotes the whole URL in
  // place of the origin.
  if (!origin || *origin != kHostOrigin) {
    return Status::Forbidden("command refused for origin: " + origin.value_or(std::string(page_url)));
  }
  if (!is_allowed_command(command)) return Status::Forbidden("command not allowed: " + std::string(command));
  return Status::Ok();
}

}  // namespace mellora::host
