#include "core/access.h"

#include <algorithm>
#include <array>

#include "core/app_identity.h"
#include "core/url.h"

namespace mellora::host {
namespace {

constexpr std::array<std::string_view, 10> kAllowed = {
    "app_restart",
    "app_version",
    "export_note_file",
    "updater_check",
    "updater_download_and_install",
    "window_close",
    "window_is_maximized",
    "window_minimize",
    "window_start_dragging",
    "window_toggle_maximize",
};

}  // namespace

std::span<const std::string_view> AllowedCommands() {
  static_assert(std::is_sorted(kAllowed.begin(), kAllowed.end()));
  return kAllowed;
}

bool IsAllowedCommand(std::string_view command) {
  const auto list = AllowedCommands();
  return !command.empty() && std::binary_search(list.begin(), list.end(), command);
}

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
