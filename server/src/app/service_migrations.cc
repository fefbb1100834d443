/*
 * Joins the migration lists of the modules into one vector and sorts it by version. The work is
 * done once, on the first call; the vector is static, so the span handed out stays valid and later
 * calls reuse it.
 */
#include "app/service_migrations.h"

#include "app/rate_limit_schema.h"
#include "attachments/attachment_schema.h"
#include "auth/account_schema.h"
#include "notes/note_schema.h"
#include "shares/share_schema.h"
#include "sync/feed_schema.h"
#include "todos/todo_schema.h"
#include "topics/taxonomy_schema.h"

#include <algorithm>
#include <vector>

namespace mellora::app {

namespace {

std::vector<db::Migration> merge() {
  const std::span<const db::Migration> modules[] = {
      auth::kAccountMigrations, notes::kNoteMigrations,      attachments::kAttachmentMigrations, todos::kTodoMigrations,
      sync::kFeedMigrations,    topics::kTaxonomyMigrations, shares::kShareMigrations,           kRateLimitMigrations,
  };
  std::vector<db::Migration> all;
  for (auto m : modules) all.insert(all.end(), m.begin(), m.end());
  // Only a stable sort keeps parts of equal version in array order; std::sort could run a notes
  // part before the accounts part it refers to.
  std::stable_sort(all.begin(), all.end(),
                   [](const db::Migration& a, const db::Migration& b) { return a.version < b.version; });
  return all;
}

}  // namespace

std::span<const db::Migration> service_migrations() {
  static const std::vector<db::Migration> all = merge();
  return all;
}

}  // namespace mellora::app
