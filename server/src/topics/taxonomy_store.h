// Topics, tags and the notes filed under them, on the service's SQLite
// database.
//
// Invariants:
//  1. Topics form a forest per account: a topic's parent is a topic of the
//     same account, and walking up from any topic never meets it again (a
//     move under the topic itself or below it is refused).
//  2. Siblings (top-level topics count as siblings) have distinct names and
//     are numbered 0..n-1 by sort_order after every move; a new topic goes
//     last. Tag names are distinct per account. Names are trimmed, 1 to 100
//     characters.
//  3. Deleting a topic deletes the topics below it as well; the notes filed
//     under any of them lose those links and stay as they are (their `rev`
//     does not rise: the note records themselves are unchanged).
//  4. Setting a note's topics and tags is a note write: it checks
//     expected_rev, and when the links change the note's rev rises with a
//     change-log row, in the same transaction as the links.
// Every call is safe from any thread.
#pragma once

#include "core/status.h"
#include "db/pool.h"
#include "notes/note_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mellora::topics {

inline constexpr const char* kTopicNotFound = "主题不存在或已被删除。";
inline constexpr const char* kTagNotFound = "标签不存在或已被删除。";
// Longest topic or tag name, in characters.
inline constexpr std::size_t kNameChars = 100;

struct Topic {
  std::string id, name;
  std::optional<std::string> parent_id;
  std::int64_t sort_order = 0;
  std::optional<std::string> color;
  std::int64_t note_count = 0;  // live notes under the topic or any topic below it
};

struct Tag {
  std::string id, name;
};

struct NoteTaxonomy {
  std::vector<std::string> topic_ids, tag_ids;
};

struct TaxonomyChange {
  NoteTaxonomy taxonomy;
  Note note;  // after the change
};

class TaxonomyStore {
 public:
  // REQUIRES: `notes` runs on `pool`, whose database has run its migrations.
  TaxonomyStore(NoteStore& notes, std::shared_ptr<db::Pool> pool);

  // All topics of the account: parents before children is not promised;
  // each level is in sort_order, then name.
  Result<std::vector<Topic>> topics(const std::string& account_id);
  // NotFound for a parent the account does not have; Conflict for a sibling
  // of the same name.
  Result<Topic> create_topic(const std::string& account_id, const std::string& name,
                             const std::optional<std::string>& parent_id, const std::string& now);
  Status rename_topic(const std::string& account_id, const std::string& id, const std::string& name,
                      const std::string& now);
  Status delete_topic(const std::string& account_id, const std::string& id);
  // Puts the topic under `parent_id` (null: top level), directly before
  // `before_id` (null: last). Invalid for a parent inside the topic's own
  // subtree or a `before_id` that is not a child of that parent; Conflict
  // for a sibling of the same name there.
  Status move_topic(const std::string& account_id, const std::string& id, const std::optional<std::string>& parent_id,
                    const std::optional<std::string>& before_id, const std::string& now);

  // Tags in name order.
  Result<std::vector<Tag>> tags(const std::string& account_id);
  Result<Tag> create_tag(const std::string& account_id, const std::string& name, const std::string& now);
  Status rename_tag(const std::string& account_id, const std::string& id, const std::string& name);
  Status delete_tag(const std::string& account_id, const std::string& id);

  // NotFound for a missing or foreign note (a note in the recycle bin is read).
  Result<NoteTaxonomy> note_taxonomy(const std::string& account_id, const std::string& note_id);
  // Replaces the note's links (invariant 4). NotFound for a missing, foreign
  // or deleted note and for a topic or tag the account does not have;
  // Conflict (as for note writes) for a stale expected_rev.
  Result<TaxonomyChange> set_note_taxonomy(const std::string& account_id, const std::string& note_id,
                                           std::int64_t expected_rev, const NoteTaxonomy& wanted, const NoteWrite& w);

 private:
  NoteStore& notes_;
  std::shared_ptr<db::Pool> pool_;
};

}  // namespace mellora::topics
