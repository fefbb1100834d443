// The secret that signs change-feed cursors: drawn (libsodium) by the first
// service that starts on the database and kept in it, so that every instance
// on the database accepts the others' cursors.
#pragma once

namespace mellora::sync {

inline constexpr const char* kFeedSchemaSql = R"sql(
CREATE TABLE feed_keys (
  name TEXT PRIMARY KEY,
  secret BLOB NOT NULL
);
)sql";

inline constexpr const char* kFeedSchemaPg = R"sql(
CREATE TABLE feed_keys (
  name TEXT PRIMARY KEY,
  secret BYTEA NOT NULL
);
)sql";

}  // namespace mellora::sync
