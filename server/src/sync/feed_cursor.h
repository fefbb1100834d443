// Change-feed cursors: an opaque text naming a position in one account's
// change log. A cursor is the position and a MAC over the account id and the
// position, under a secret kept in the database; so a cursor is only ever
// accepted for the account it was issued to, and one that was altered or
// made up is refused before the log is read.
#pragma once

#include "db/pool.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mellora::sync {

class CursorCodec {
 public:
  // `secret`: 32 bytes.
  explicit CursorCodec(std::string secret) : secret_(std::move(secret)) {}

  std::string encode(const std::string& account_id, std::int64_t seq) const;
  // The position, or nullopt for a cursor not issued to this account.
  std::optional<std::int64_t> decode(const std::string& account_id, const std::string& cursor) const;

  // The database's cursor secret, drawn and stored on first use.
  static CursorCodec open(db::Pool& pool);

 private:
  std::string mac(const std::string& account_id, std::int64_t seq) const;
  std::string secret_;
};

}  // namespace mellora::sync
