/*
 * Keeps an account's topic tree, its flat tag list and the links from notes to both, using SQL run
 * through the connection pool. Writes do their lookups and checks in the same pool callback as the
 * change, and return a NotFound, Conflict or Invalid status before altering rows. Changing a
 * note's links also goes through the note store, which receives the expected revision and runs the
 * link update as a callback. Recursive queries follow parent_id without testing the account at
 * lower levels, so they depend on create and move accepting only a parent from the same account.
 */
#include "topics/taxonomy_store.h"

#include "core/crypto.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace mellora::topics {

using db::Connection;
using db::Stmt;

namespace {

// Dot colours handed out in turn to new topics.
constexpr const char* kPalette[] = {"#d9485f", "#e8833a", "#c9a227", "#4caf7a",
                                    "#2f9e9e", "#3d7fd9", "#7b61d6", "#c2579b"};

std::string duplicate_topic(const std::string& name) { return "同一层级下已有名为「" + name + "」的主题。"; }
std::string duplicate_tag(const std::string& name) { return "已有名为「" + name + "」的标签。"; }

struct TopicRow {
  std::string id, name;
  std::optional<std::string> parent_id;
  std::int64_t sort_order = 0;
};

// Yields nothing both for an unknown id and for a topic of another account, so callers report the
// two cases alike.
std::optional<TopicRow> load_topic(Connection& c, const std::string& account_id, const std::string& id) {
  Stmt st(c, "SELECT id, name, parent_id, sort_order FROM topics WHERE id = ? AND account_id = ?");
  st.bind_all(id, account_id);
  if (!st.step()) return std::nullopt;
  return TopicRow{st.text(0), st.text(1), st.opt_text(2), st.integer(3)};
}

// Ids of the children of `parent_id` (null: top level) in sibling order.
std::vector<std::string> children(Connection& c, const std::string& account_id,
                                  const std::optional<std::string>& parent_id) {
  // IS NOT DISTINCT FROM treats two nulls as equal, which lets one query serve top-level topics
  // and children. With a plain `=`, a null parent would match no row.
  Stmt st(
      c,
      "SELECT id FROM topics WHERE account_id = ? AND parent_id IS NOT DISTINCT FROM ? ORDER BY sort_order, name, id");
  st.bind_all(account_id, parent_id);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

// True when a child of `parent_id` other than `except_id` is called `name`.
bool sibling_named(Connection& c, const std::string& account_id, const std::optional<std::string>& parent_id,
                   const std::string& name, const std::string& except_id) {
  // Asking before the write lets callers answer with a readable conflict instead of running into
  // the unique index on sibling names.
  Stmt st(c, "SELECT 1 FROM topics WHERE account_id = ? AND parent_id IS NOT DISTINCT FROM ? AND name = ? AND id != ?");
  st.bind_all(account_id, parent_id, name, except_id);
  return st.step();
}

// True when `id` is `ancestor` or lies below it. Walks up from `id`; the
// visited set ends the walk on a cycle, which invariant 1 rules out anyway.
bool within(Connection& c, const std::string& account_id, std::string id, const std::string& ancestor) {
  std::unordered_set<std::string> seen;
  // With A above B above C, a walk from C to ancestor A visits C, B, A and returns true; a walk
  // from A to ancestor C ends at the top level and returns false.
  while (seen.insert(id).second) {
    if (id == ancestor) return true;
    auto t = load_topic(c, account_id, id);
    if (!t || !t->parent_id) return false;
    id = *t->parent_id;
  }
  return false;
}

// `sql` must take the note id as its single parameter and select the wanted id as its first
// column.
std::vector<std::string> link_ids(Connection& c, const char* sql, const std::string& note_id) {
  Stmt st(c, sql);
  st.bind(1, note_id);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

// The joins to topics and tags are there for the ordering: topics by sort_order, tags by name.
NoteTaxonomy read_links(Connection& c, const std::string& note_id) {
  return {link_ids(c,
                   "SELECT nt.topic_id FROM note_topics nt JOIN topics t ON t.id = nt.topic_id "
                   "WHERE nt.note_id = ? ORDER BY t.sort_order, t.name, t.id",
                   note_id),
          link_ids(c,
                   "SELECT ng.tag_id FROM note_tags ng JOIN tags g ON g.id = ng.tag_id "
                   "WHERE ng.note_id = ? ORDER BY g.name, g.id",
                   note_id)};
}

// `ids` without repeats, in first-seen order.
std::vector<std::string> unique(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

}  // namespace

TaxonomyStore::TaxonomyStore(NoteStore& notes, std::shared_ptr<db::Pool> pool)
    : notes_(notes), pool_(std::move(pool)) {}

// ------------------------------------------------------------------ topics

Result<std::vector<Topic>> TaxonomyStore::topics(const std::string& account_id) {
  // Counts include notes filed anywhere below a topic. With A above B, closure holds (A,A), (A,B)
  // and (B,B); a note filed under both gives A two rows, and COUNT(DISTINCT) makes that 1. Deleted
  // notes and those with is_todo_source set are left out, and topics without a counted note get 0
  // through the LEFT JOIN. Top-level topics sort first, then siblings grouped by parent id, so a
  // deeper topic can precede its own parent and readers must build the tree from parent_id.
  return pool_->read("taxonomy", [&](Connection& c) -> Result<std::vector<Topic>> {
    // closure: every (topic, topic at or below it) pair of the account.
    Stmt st(c,
            "WITH RECURSIVE closure(anc, des) AS ("
            " SELECT id, id FROM topics WHERE account_id = ?1"
            " UNION SELECT c.anc, t.id FROM closure c JOIN topics t ON t.parent_id = c.des),"
            " counts(id, n) AS ("
            " SELECT c.anc, COUNT(DISTINCT nt.note_id) FROM closure c"
            " JOIN note_topics nt ON nt.topic_id = c.des"
            " JOIN notes n ON n.id = nt.note_id AND n.deleted_at IS NULL AND n.is_todo_source = 0"
            " GROUP BY c.anc)"
            " SELECT t.id, t.name, t.parent_id, t.sort_order, t.color, COALESCE(counts.n, 0)"
            " FROM topics t LEFT JOIN counts ON counts.id = t.id WHERE t.account_id = ?1"
            " ORDER BY t.parent_id IS NOT NULL, t.parent_id, t.sort_order, t.name, t.id");
    // ?1 appears twice in the query but is one parameter, so a single bind fills both.
    st.bind(1, account_id);
    std::vector<Topic> out;
    // The braces fill Topic by position, so the SELECT columns and the struct's fields must stay
    // in the same order.
    while (st.step())
      out.push_back({st.text(0), st.text(1), st.opt_text(2), st.integer(3), st.opt_text(4), st.integer(5)});
    return out;
  });
}

Result<Topic> TaxonomyStore::create_topic(const std::string& account_id, const std::string& name,
                                          const std::optional<std::string>& parent_id, const std::string& now) {
  return pool_->write("taxonomy", [&](Connection& c) -> Result<Topic> {
    // Looking the parent up by account keeps a tree within one account; the foreign key alone
    // would accept another account's topic.
    if (parent_id && !load_topic(c, account_id, *parent_id)) return Status::NotFound(kTopicNotFound);
    if (sibling_named(c, account_id, parent_id, name, "")) return Status::Conflict(duplicate_topic(name));
    Topic t;
    t.id = random_uuid();
    t.name = name;
    t.parent_id = parent_id;
    {
      // New topics go last among their siblings: existing orders 0, 1, 4 give 5. Without siblings
      // MAX is null, and COALESCE turns that into 0.
      Stmt st(c,
              "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM topics WHERE account_id = ? AND parent_id IS NOT DISTINCT "
              "FROM ?");
      st.bind_all(account_id, parent_id);
      st.step();
      t.sort_order = st.integer(0);
    }
    {
      Stmt st(c, "SELECT COUNT(*) FROM topics WHERE account_id = ?");
      st.bind(1, account_id);
      st.step();
      // The count is taken before the insert, so the first topic gets colour 0 and the ninth, with
      // 8 existing, wraps to 8 % 8 = 0. Deleting topics lowers the count, so a colour may be
      // repeated sooner.
      t.color = kPalette[st.integer(0) % std::size(kPalette)];
    }
    Stmt st(c,
            "INSERT INTO topics (id, account_id, parent_id, name, sort_order, color, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind_all(t.id, account_id, t.parent_id, t.name, t.sort_order, t.color, now, now).run();
    return t;
  });
}

Status TaxonomyStore::rename_topic(const std::string& account_id, const std::string& id, const std::string& name,
                                   const std::string& now) {
  return pool_->write("taxonomy", [&](Connection& c) -> Status {
    auto t = load_topic(c, account_id, id);
    if (!t) return Status::NotFound(kTopicNotFound);
    // An unchanged name succeeds without a write, which also leaves updated_at as it was.
    if (t->name == name) return Status::Ok();
    if (sibling_named(c, account_id, t->parent_id, name, id)) return Status::Conflict(duplicate_topic(name));
    Stmt st(c, "UPDATE topics SET name = ?, updated_at = ? WHERE id = ?");
    st.bind_all(name, now, id).run();
    return Status::Ok();
  });
}

Status TaxonomyStore::delete_topic(const std::string& account_id, const std::string& id) {
  return pool_->write("taxonomy", [&](Connection& c) -> Status {
    // The DELETE below would quietly match nothing for an unknown id, so this lookup is what
    // produces NotFound.
    if (!load_topic(c, account_id, id)) return Status::NotFound(kTopicNotFound);
    // The whole subtree in one statement; the links go with it (ON DELETE
    // CASCADE of note_topics).
    Stmt st(c,
            "DELETE FROM topics WHERE id IN (WITH RECURSIVE sub(id) AS ("
            "SELECT id FROM topics WHERE id = ?1 AND account_id = ?2 "
            "UNION SELECT t.id FROM topics t JOIN sub ON t.parent_id = sub.id) SELECT id FROM sub)");
    st.bind_all(id, account_id).run();
    return Status::Ok();
  });
}

Status TaxonomyStore::move_topic(const std::string& account_id, const std::string& id,
                                 const std::optional<std::string>& parent_id,
                                 const std::optional<std::string>& before_id, const std::string& now) {
  // Places a topic under `parent_id` (null: top level), before `before_id` or last. All checks
  // come before the first UPDATE, so a refused move changes nothing.
  return pool_->write("taxonomy", [&](Connection& c) -> Status {
    auto t = load_topic(c, account_id, id);
    if (!t) return Status::NotFound(kTopicNotFound);
    if (parent_id) {
      if (!load_topic(c, account_id, *parent_id)) return Status::NotFound(kTopicNotFound);
      // The walk starts at the new parent and looks for the moved topic, which also catches a
      // topic being its own parent. Swapping the two ids would let a cycle into the tree.
      if (within(c, account_id, *parent_id, id)) return Status::Invalid("不能把主题移到它自己或它的子主题下。");
    }
    if (before_id) {
      auto b = load_topic(c, account_id, *before_id);
      if (!b) return Status::NotFound(kTopicNotFound);
      if (*before_id == id) return Status::Invalid("不能把主题排在它自己前面。");
      // Compares optionals: two empty ones are equal, so a top-level reference topic fits a move
      // to the top level.
      if (b->parent_id != parent_id) return Status::Invalid("排序参照的主题不在目标位置下。");
    }
    // Within the same parent the name is already unique, so only a change of parent needs this
    // test.
    if (t->parent_id != parent_id && sibling_named(c, account_id, parent_id, t->name, id))
      return Status::Conflict(duplicate_topic(t->name));

    // The new sibling order is built in memory: moving C before A in [A, B, C] first gives [A, B],
    // then [C, A, B].
    std::vector<std::string> order = children(c, account_id, parent_id);
    // Does nothing when the topic comes from another parent. It must run before the search below,
    // because erasing would invalidate the iterator found there.
    order.erase(std::remove(order.begin(), order.end(), id), order.end());
    // The search succeeds, since the checks above proved that `before_id` is a child of the target
    // parent and not the moved topic itself.
    auto at = before_id ? std::find(order.begin(), order.end(), *before_id) : order.end();
    order.insert(at, id);
    {
      // Only the moved topic gets a new updated_at; siblings that are merely renumbered keep
      // theirs.
      Stmt st(c, "UPDATE topics SET parent_id = ?, updated_at = ? WHERE id = ?");
      st.bind_all(parent_id, now, id).run();
    }
    // Renumbers the target siblings from 0 and skips rows that already have the right number. The
    // former parent's children may keep a gap, which does no harm because only their relative
    // order is used.
    for (std::size_t i = 0; i < order.size(); ++i) {
      Stmt st(c, "UPDATE topics SET sort_order = ? WHERE id = ? AND sort_order != ?");
      st.bind_all(static_cast<std::int64_t>(i), order[i], static_cast<std::int64_t>(i)).run();
    }
    return Status::Ok();
  });
}

// -------------------------------------------------------------------- tags

Result<std::vector<Tag>> TaxonomyStore::tags(const std::string& account_id) {
  return pool_->read("taxonomy", [&](Connection& c) -> Result<std::vector<Tag>> {
    Stmt st(c, "SELECT id, name FROM tags WHERE account_id = ? ORDER BY name, id");
    st.bind(1, account_id);
    std::vector<Tag> out;
    while (st.step()) out.push_back({st.text(0), st.text(1)});
    return out;
  });
}

Result<Tag> TaxonomyStore::create_tag(const std::string& account_id, const std::string& name, const std::string& now) {
  return pool_->write("taxonomy", [&](Connection& c) -> Result<Tag> {
    // Tag names are unique per account; this check turns a repeat into a Conflict with a message
    // before the table's constraint is reached.
    Stmt dup(c, "SELECT 1 FROM tags WHERE account_id = ? AND name = ?");
    dup.bind_all(account_id, name);
    if (dup.step()) return Status::Conflict(duplicate_tag(name));
    Tag t{random_uuid(), name};
    Stmt st(c, "INSERT INTO tags (id, account_id, name, created_at) VALUES (?, ?, ?, ?)");
    st.bind_all(t.id, account_id, t.name, now).run();
    return t;
  });
}

Status TaxonomyStore::rename_tag(const std::string& account_id, const std::string& id, const std::string& name) {
  return pool_->write("taxonomy", [&](Connection& c) -> Status {
    Stmt cur(c, "SELECT name FROM tags WHERE id = ? AND account_id = ?");
    cur.bind_all(id, account_id);
    if (!cur.step()) return Status::NotFound(kTagNotFound);
    if (cur.text(0) == name) return Status::Ok();
    // The tag's own row is excluded from the search, and the account test keeps equal names in
    // other accounts from counting as duplicates.
    Stmt dup(c, "SELECT 1 FROM tags WHERE account_id = ? AND name = ? AND id != ?");
    dup.bind_all(account_id, name, id);
    if (dup.step()) return Status::Conflict(duplicate_tag(name));
    Stmt st(c, "UPDATE tags SET name = ? WHERE id = ?");
    st.bind_all(name, id).run();
    return Status::Ok();
  });
}

Status TaxonomyStore::delete_tag(const std::string& account_id, const std::string& id) {
  return pool_->write("taxonomy", [&](Connection& c) -> Status {
    Stmt st(c, "DELETE FROM tags WHERE id = ? AND account_id = ?");
    st.bind_all(id, account_id).run();
    // No lookup is needed first: zero deleted rows means the tag is missing or belongs to another
    // account. Links to a deleted tag go by cascade.
    return c.changes() ? Status::Ok() : Status::NotFound(kTagNotFound);
  });
}

// ------------------------------------------------------------- note links

Result<NoteTaxonomy> TaxonomyStore::note_taxonomy(const std::string& account_id, const std::string& note_id) {
  return pool_->read("taxonomy", [&](Connection& c) -> Result<NoteTaxonomy> {
    // This ownership check is needed because read_links filters by note id alone.
    Stmt st(c, "SELECT 1 FROM notes WHERE id = ? AND account_id = ?");
    st.bind_all(note_id, account_id);
    if (!st.step()) return Status::NotFound("笔记不存在或已被删除。");
    return read_links(c, note_id);
  });
}

Result<TaxonomyChange> TaxonomyStore::set_note_taxonomy(const std::string& account_id, const std::string& note_id,
                                                        std::int64_t expected_rev, const NoteTaxonomy& wanted,
                                                        const NoteWrite& w) {
  // Repeats are dropped up front, as inserting the same pair twice would break the primary key of
  // the link tables: [a, b, a] becomes [a, b].
  const NoteTaxonomy next{unique(wanted.topic_ids), unique(wanted.tag_ids)};
  return pool_->write("taxonomy", [&](Connection& c) -> Result<TaxonomyChange> {
    // Replaces the note's links as a whole with `wanted`. The callback returns an error status,
    // false when the stored links already match, or true after rewriting them.
    auto note =
        notes_.write_beside_note(account_id, note_id, expected_rev, w, [&](Connection& c, const Note&) -> Result<bool> {
          // Every id is verified before the deletes, so an unknown topic or tag is reported while
          // the old links are still untouched.
          for (const auto& id : next.topic_ids)
            if (!load_topic(c, account_id, id)) return Status::NotFound(kTopicNotFound);
          for (const auto& id : next.tag_ids) {
            Stmt st(c, "SELECT 1 FROM tags WHERE id = ? AND account_id = ?");
            st.bind_all(id, account_id);
            if (!st.step()) return Status::NotFound(kTagNotFound);
          }
          NoteTaxonomy cur = read_links(c, note_id);
          // Stored links come back in display order and wanted ones in request order, so they are
          // compared as sets; [b, a] against [a, b] is no change.
          auto as_set = [](const std::vector<std::string>& v) { return std::set<std::string>(v.begin(), v.end()); };
          if (as_set(cur.topic_ids) == as_set(next.topic_ids) && as_set(cur.tag_ids) == as_set(next.tag_ids))
            return false;
          {
            // Old links are cleared before inserting. Going from {a, b} to {b, c}, the kept b
            // would otherwise collide with its existing row.
            Stmt st(c, "DELETE FROM note_topics WHERE note_id = ?");
            st.bind(1, note_id).run();
          }
          {
            Stmt st(c, "DELETE FROM note_tags WHERE note_id = ?");
            st.bind(1, note_id).run();
          }
          for (const auto& id : next.topic_ids) {
            Stmt st(c, "INSERT INTO note_topics (note_id, topic_id) VALUES (?, ?)");
            st.bind_all(note_id, id).run();
          }
          for (const auto& id : next.tag_ids) {
            Stmt st(c, "INSERT INTO note_tags (note_id, tag_id) VALUES (?, ?)");
            st.bind_all(note_id, id).run();
          }
          return true;
        });
    if (!note) return note.status();
    // Links are read again after the write, so the caller gets them in display order rather than
    // in the order requested.
    return TaxonomyChange{read_links(c, note_id), *note};
  });
}

}  // namespace mellora::topics
