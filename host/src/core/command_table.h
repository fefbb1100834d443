// The bridge's commands: the one table of their names. The access rules
// allow exactly these names (core/access.cc) and the router dispatches on
// the entry found here (core/commands.cc).
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace mellora::host {

enum class Command {
  kAppRestart,
  kAppVersion,
  kExportNoteFile,
  kUpdaterCheck,
  kUpdaterDownloadAndInstall,
  kWindowClose,
  kWindowIsMaximized,
  kWindowMinimize,
  kWindowStartDragging,
  kWindowToggleMaximize,
};

struct CommandEntry {
  std::string_view name;
  Command command;
};

// Sorted by name.
inline constexpr std::array<CommandEntry, 10> kCommandTable = {{
    {"app_restart", Command::kAppRestart},
    {"app_version", Command::kAppVersion},
    {"export_note_file", Command::kExportNoteFile},
    {"updater_check", Command::kUpdaterCheck},
    {"updater_download_and_install", Command::kUpdaterDownloadAndInstall},
    {"window_close", Command::kWindowClose},
    {"window_is_maximized", Command::kWindowIsMaximized},
    {"window_minimize", Command::kWindowMinimize},
    {"window_start_dragging", Command::kWindowStartDragging},
    {"window_toggle_maximize", Command::kWindowToggleMaximize},
}};

static_assert(std::is_sorted(kCommandTable.begin(), kCommandTable.end(),
                             [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; }),
              "the command table is sorted by name");

// The command named `name`, or nullopt for a name not in the table.
inline std::optional<Command> find_command(std::string_view name) {
  const auto it = std::lower_bound(kCommandTable.begin(), kCommandTable.end(), name,
                                   [](const CommandEntry& e, std::string_view n) { return e.name < n; });
  if (it == kCommandTable.end() || it->name != name) return std::nullopt;
  return it->command;
}

}  // namespace mellora::host
