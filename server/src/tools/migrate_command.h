// `mellora-server migrate --from <SQLite data directory or file> --to <PostgreSQL URL>`:
// copies every table of an existing SQLite database into an empty
// PostgreSQL database at the same schema version.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace mellora {

// Exit codes of the command.
inline constexpr int kMigrateOk = 0;
inline constexpr int kMigrateFailed = 1;
inline constexpr int kMigrateUsage = 2;
inline constexpr int kMigrateTargetNotEmpty = 3;

// Runs the command with the arguments after "migrate"; progress goes to
// `out`, errors to `err`. Never prints the password of the URL.
int run_migrate_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace mellora
