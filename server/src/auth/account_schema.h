// The account tables: accounts, their sessions and mailed tokens (stored as
// SHA-256 only). Part of the first schema version.
#pragma once

#include "db/migrations.h"

namespace mellora::auth {

// UNIQUE sits on email_norm, so two addresses that normalise alike cannot both register, while a
// username may repeat. Deleting an account removes its sessions and tokens by cascade, which
// SQLite performs only on connections with foreign keys switched on. A token's used_at stays NULL
// until it is spent, and preferences start as empty JSON objects.
inline constexpr const char* kAccountSchemaSql = R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL,
  email TEXT NOT NULL,
  email_norm TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  email_verified_at TEXT,
  created_at TEXT NOT NULL,
  editor_preferences TEXT NOT NULL DEFAULT '{}',
  session_preferences TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  device_label TEXT NOT NULL,
  client_platform TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
CREATE INDEX sessions_account ON sessions(account_id);
CREATE TABLE email_tokens (
  token_hash TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_at TEXT
);
CREATE INDEX email_tokens_account ON email_tokens(account_id, kind);
)sql";

// The versions of the account tables.
inline constexpr db::Migration kAccountMigrations[] = {
    {1, kAccountSchemaSql, kAccountSchemaSql},
};

}  // namespace mellora::auth
