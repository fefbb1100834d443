// The schema of the whole service: every module's migrations, merged by
// version.
#pragma once

#include "db/migrations.h"

#include <span>

namespace mellora::app {

// Ordered by version; the parts of one version in the order of the modules
// (accounts first, then notes and the tables that refer to them).
std::span<const db::Migration> service_migrations();

}  // namespace mellora::app
