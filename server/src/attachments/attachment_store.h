// Storage of attachment bytes and records in the service's SQLite database.
//
// Works on the connections of the database that the service's stores opened
// and migrated (the attachments schema is one of its numbered migrations), so
// the file keeps one writer; each write is one transaction.
// Every call is safe from any thread. Reads and writes are scoped by account:
// another account's attachment is NotFound.
#pragma once

#include "core/status.h"
#include "db/pool.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mellora::attachments {

struct AttachmentRecord {
  std::string id;  // lower-case UUID
  std::string account_id;
  std::optional<std::string> note_id;  // unset while no saved body refers to it
  std::string filename;
  std::string content_type;
  std::int64_t size = 0;
  std::string created_at;
};

struct AttachmentFile {
  AttachmentRecord record;
  std::string bytes;
};

struct NewUpload {
  std::string upload_id;  // lower-case UUID: the idempotency key
  std::string filename;   // cleaned
  std::string content_type;
  std::string_view bytes;
  std::string now;
};

struct PurgeCounts {
  std::int64_t deleted = 0;
  std::int64_t relinked = 0;  // found referenced by a note after all
};

class AttachmentStore {
 public:
  // REQUIRES: the pool's database has run its migrations.
  static Result<std::unique_ptr<AttachmentStore>> open(std::shared_ptr<db::Pool> pool);

  // Stores an upload, or answers the attachment already stored under the same
  // upload id for this account (its bytes are not replaced). `created` tells
  // which.
  Result<std::pair<AttachmentRecord, bool>> stage(const std::string& account_id, const NewUpload& upload);

  // The attachment with its bytes. NotFound for a missing or foreign id.
  Result<AttachmentFile> read(const std::string& account_id, const std::string& id);

  // The record alone. NotFound as above.
  Result<AttachmentRecord> record(const std::string& account_id, const std::string& id);

  // The account's attachments that belong to a note (the records a full
  // synchronisation copies), oldest first.
  Result<std::vector<AttachmentRecord>> list_owned(const std::string& account_id);

  // Deletes uploads that no note refers to and that were unreferenced before
  // `cutoff`. An upload that a note's body does refer to (saved by a path
  // that bypassed the triggers) is tied to that note instead.
  Result<PurgeCounts> purge_unreferenced(const std::string& cutoff, const std::string& now);

 private:
  AttachmentStore() = default;
  template <class F>
  auto with_reader(F&& f) {
    return pool_->read("attachments", std::forward<F>(f));
  }
  template <class F>
  auto with_writer(F&& f) {
    return pool_->write("attachments", std::forward<F>(f));
  }

  std::shared_ptr<db::Pool> pool_;
};

}  // namespace mellora::attachments
