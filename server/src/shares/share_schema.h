// The tables behind public links and account-to-account grants.
//
// share_links: at most one public link per note. Only the SHA-256 of the
// link's token is kept, so nobody (a database reader included) can turn a
// stored row back into a working link; the owner sees the token once, when
// it is made. Purging the note removes its link.
//
// account_shares: one row per grant ever sent; rows are never deleted, a
// revoke sets revoked_at. recipient_id is the account that held the address
// (verified) when the grant was made, else NULL for good: a grant to an
// address that had no active account never starts working, so whether it
// matched shows nowhere. note_id has no foreign key because the sender's
// list keeps grants of purged notes. A snapshot grant carries the title,
// body and date of the note at grant time, and the bytes of every
// attachment that body referred to (account_share_files); a live grant
// reads the note itself.
#pragma once

#include "db/migrations.h"

namespace mellora::shares {

inline constexpr const char* kShareSchemaSql = R"sql(
CREATE TABLE share_links (
  note_id TEXT PRIMARY KEY REFERENCES notes(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE account_shares (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  note_id TEXT NOT NULL,
  recipient_email TEXT NOT NULL,
  recipient_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
  mode TEXT NOT NULL CHECK (mode IN ('snapshot', 'live')),
  source_title TEXT NOT NULL,
  snapshot_title TEXT,
  snapshot_body TEXT,
  snapshot_date TEXT,
  created_at TEXT NOT NULL,
  revoked_at TEXT,
  copy_note_id TEXT,
  reference_saved INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX account_shares_owner ON account_shares(owner_id, created_at);
CREATE INDEX account_shares_note ON account_shares(owner_id, note_id);
CREATE INDEX account_shares_recipient ON account_shares(recipient_id) WHERE recipient_id IS NOT NULL;
CREATE TABLE account_share_files (
  share_id TEXT NOT NULL REFERENCES account_shares(id) ON DELETE CASCADE,
  attachment_id TEXT NOT NULL,
  filename TEXT NOT NULL,
  content_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (share_id, attachment_id)
);
)sql";

// The same tables on PostgreSQL.
inline constexpr const char* kShareSchemaPg = R"sql(
CREATE TABLE share_links (
  note_id TEXT PRIMARY KEY REFERENCES notes(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE account_shares (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  note_id TEXT NOT NULL,
  recipient_email TEXT NOT NULL,
  recipient_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
  mode TEXT NOT NULL CHECK (mode IN ('snapshot', 'live')),
  source_title TEXT NOT NULL,
  snapshot_title TEXT,
  snapshot_body TEXT,
  snapshot_date TEXT,
  created_at TEXT NOT NULL,
  revoked_at TEXT,
  copy_note_id TEXT,
  reference_saved INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX account_shares_owner ON account_shares(owner_id, created_at);
CREATE INDEX account_shares_note ON account_shares(owner_id, note_id);
CREATE INDEX account_shares_recipient ON account_shares(recipient_id) WHERE recipient_id IS NOT NULL;
CREATE TABLE account_share_files (
  share_id TEXT NOT NULL REFERENCES account_shares(id) ON DELETE CASCADE,
  attachment_id TEXT NOT NULL,
  filename TEXT NOT NULL,
  content_type TEXT NOT NULL,
  size BIGINT NOT NULL,
  data BYTEA NOT NULL,
  PRIMARY KEY (share_id, attachment_id)
);
)sql";

// The versions of the sharing tables.
inline constexpr db::Migration kShareMigrations[] = {
    // Public links and grants between accounts.
    {9, kShareSchemaSql, kShareSchemaPg},
};

}  // namespace mellora::shares
