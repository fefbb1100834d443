// The copy, in steps:
//  1. The source is opened as the service would open it (its migrations run,
//     so it is at this build's newest version).
//  2. The target is refused if it holds any account or note; otherwise the
//     PostgreSQL migrations run on it. Both must then stand at one version.
//  3. In one transaction of the target (holding the lock every instance's
//     writes take, so no instance writes meanwhile), each table of the
//     target is filled from the source table of the same name, parents
//     before children (foreign keys), rows of a table that refers to itself
//     parents first, in batches. Triggers of the tables are off during the
//     copy: what they keep (counts, attachment links) is copied as it is.
//     Each table is then read back and its row count and checksum compared
//     with the source's; the first difference rolls everything back.
//  4. Identity counters are set past the copied maximums, and the search
//     columns that only PostgreSQL has are built (as at a start after a
//     change of the search rules).
// Tables only the source has would be lost, so they refuse the copy; the
// bookkeeping tables (schema versions, search rule version, SQLite's full-
// text index and its shadow tables, what SQLite alone derives from the
// notes) are not copied. Revisions are written with their whole body (see
// source_expression).
#include "tools/migrate_command.h"

#include "app/service_stores.h"
#include "core/crypto.h"
#include "db/pg_connection.h"
#include "db/sqlite_connection.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>

namespace mellora {

namespace {

struct Failure : std::runtime_error {
  Failure(int code, const std::string& what) : std::runtime_error(what), code(code) {}
  int code;
};

enum class Kind { kText, kInteger, kBytes };

struct Column {
  std::string name;
  Kind kind;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::optional<std::pair<std::string, std::string>> self_ref;  // (column, referenced column)
  std::vector<std::string> counters;                            // identity columns
};

using Value = std::optional<std::string>;  // NULL or the value's bytes (integers in decimal)
using Row = std::vector<Value>;

std::string sql_name(const std::string& name) {
  std::string out = "\"";
  for (char ch : name) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + '"';
}

std::string column_list(const Table& t) {
  std::string out;
  for (const auto& c : t.columns) out += (out.empty() ? "" : ", ") + sql_name(c.name);
  return out;
}

Row read_row(const db::Stmt& st, const Table& t) {
  Row row;
  row.reserve(t.columns.size());
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const int col = static_cast<int>(i);
    if (!st.opt_text(col)) {  // NULL
      row.emplace_back();
      continue;
    }
    switch (t.columns[i].kind) {
      case Kind::kBytes:
        row.emplace_back(st.blob(col));
        break;
      case Kind::kInteger:
        row.emplace_back(std::to_string(st.integer(col)));
        break;
      case Kind::kText:
        row.emplace_back(st.text(col));
        break;
    }
  }
  return row;
}

// Rows and an order-independent checksum of them: the sums (mod 2^64) of
// two halves of each row's SHA-256 over its values with their kinds and
// lengths, so both sides compute it from rows read in any order.
struct Tally {
  std::int64_t rows = 0;
  std::uint64_t sum_a = 0, sum_b = 0;
  void add(const Row& row, const Table& t) {
    std::string canon;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (!row[i]) {
        canon += "N;";
        continue;
      }
      canon += t.columns[i].kind == Kind::kBytes ? 'B' : t.columns[i].kind == Kind::kInteger ? 'I' : 'T';
      canon += std::to_string(row[i]->size()) + ':' + *row[i] + ';';
    }
    const std::string h = sha256_hex(canon);
    sum_a += std::stoull(h.substr(0, 16), nullptr, 16);
    sum_b += std::stoull(h.substr(16, 16), nullptr, 16);
    ++rows;
  }
  bool operator==(const Tally& o) const { return rows == o.rows && sum_a == o.sum_a && sum_b == o.sum_b; }
  std::string checksum() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(sum_a),
                  static_cast<unsigned long long>(sum_b));
    return buf;
  }
};

constexpr int kMostParameters = 30000;
constexpr int kMostRowsPerBatch = 500;

std::vector<std::string> strings(db::Connection& c, const std::string& sql, const std::string& arg = {}) {
  db::Stmt st(c, sql);
  if (!arg.empty()) st.bind(1, arg);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

std::string source_file(const std::string& from) {
  std::error_code ec;
  if (std::filesystem::is_directory(from, ec)) return (std::filesystem::path(from) / "mellora.db").string();
  return from;
}

// Tables of the target, their columns as the target types them, in an
// order where every table comes after those it refers to.
std::vector<Table> target_tables(db::Connection& pg) {
  std::map<std::string, Table> tables;
  {
    db::Stmt st(pg,
                "SELECT c.table_name, c.column_name, c.data_type, "
                "c.is_identity = 'YES' OR COALESCE(c.column_default, '') LIKE 'nextval(%' "
                "FROM information_schema.columns c JOIN information_schema.tables t "
                "ON t.table_schema = c.table_schema AND t.table_name = c.table_name "
                "WHERE c.table_schema = current_schema() AND t.table_type = 'BASE TABLE' "
                "ORDER BY c.table_name, c.ordinal_position");
    while (st.step()) {
      Table& t = tables[st.text(0)];
      t.name = st.text(0);
      const std::string type = st.text(2);
      Kind kind = type == "bytea"                                               ? Kind::kBytes
                  : type == "bigint" || type == "integer" || type == "smallint" ? Kind::kInteger
                                                                                : Kind::kText;
      t.columns.push_back({st.text(1), kind});
      if (st.boolean(3)) t.counters.push_back(st.text(1));
    }
  }
  std::map<std::string, std::set<std::string>> parents;
  {
    db::Stmt st(pg,
                "SELECT child.relname, parent.relname, "
                "(SELECT attname FROM pg_attribute WHERE attrelid = k.conrelid AND attnum = k.conkey[1]), "
                "(SELECT attname FROM pg_attribute WHERE attrelid = k.confrelid AND attnum = k.confkey[1]) "
                "FROM pg_constraint k JOIN pg_class child ON child.oid = k.conrelid "
                "JOIN pg_class parent ON parent.oid = k.confrelid "
                "WHERE k.contype = 'f' AND child.relnamespace = current_schema()::regnamespace");
    while (st.step()) {
      if (st.text(0) == st.text(1))
        tables[st.text(0)].self_ref = std::make_pair(st.text(2), st.text(3));
      else
        parents[st.text(0)].insert(st.text(1));
    }
  }
  std::vector<Table> ordered;
  std::set<std::string> placed;
  while (placed.size() < tables.size()) {
    bool progress = false;
    for (auto& [name, t] : tables) {
      if (placed.count(name)) continue;
      const auto& needs = parents[name];
      if (std::all_of(needs.begin(), needs.end(), [&](const std::string& p) { return placed.count(p) > 0; })) {
        ordered.push_back(t);
        placed.insert(name);
        progress = true;
      }
    }
    if (!progress) throw Failure(kMigrateFailed, "the target's tables refer to each other in a cycle");
  }
  return ordered;
}

// Tables the copy leaves alone: versions and rule bookkeeping each side
// keeps for itself, tables only the target has (empty after its
// migrations), and what only SQLite keeps: the live notes of each day
// (counted from the notes on PostgreSQL) and its request for a VACUUM.
bool bookkeeping(const std::string& name) {
  return name == "schema_migrations" || name == "search_text_state" || name == "rate_limit_hits" ||
         name == "note_day_counts" || name == "compaction_state";
}

// Source columns read through an expression instead of as they are. On
// SQLite a revision of its note's current body keeps no copy of it
// (body_deflated NULL, the body is the note's); on PostgreSQL every
// revision holds its body (deflated; the empty body as body_md ''), so the
// copy writes that body into the revision.
std::string source_expression(const std::string& table, const std::string& column) {
  if (table == "note_revisions" && column == "body_deflated")
    return "CASE WHEN body_deflated IS NOT NULL THEN body_deflated "
           "ELSE (SELECT CASE WHEN n.body_md = '' THEN NULL ELSE deflate_text(n.body_md) END "
           "FROM notes n WHERE n.id = note_revisions.note_id) END";
  return sql_name(column);
}

std::string source_column_list(const Table& t) {
  std::string out;
  for (const auto& c : t.columns) out += (out.empty() ? "" : ", ") + source_expression(t.name, c.name);
  return out;
}

class Copier {
 public:
  Copier(db::Connection& src, db::Connection& dst, std::ostream& out) : src_(src), dst_(dst), out_(out) {}

  void copy(Table t, const std::set<std::string>& source_columns) {
    // Columns only the target has are left to their defaults (the search
    // columns, built afterwards).
    std::vector<Column> shared;
    for (const auto& c : t.columns)
      if (source_columns.count(c.name)) shared.push_back(c);
    t.columns = shared;
    if (t.columns.empty()) return;
    out_ << "  " << t.name << ": " << std::flush;
    // Rows the target's migrations seeded make way for the source's.
    dst_.exec("DELETE FROM " + sql_name(t.name));
    dst_.exec("ALTER TABLE " + sql_name(t.name) + " DISABLE TRIGGER USER");
    Tally from_source;
    std::int64_t copied = 0;
    {
      db::Stmt st(src_, "SELECT " + source_column_list(t) + " FROM " + sql_name(t.name));
      std::vector<Row> batch, waiting;
      while (st.step()) {
        Row row = read_row(st, t);
        from_source.add(row, t);
        if (t.self_ref)
          waiting.push_back(std::move(row));
        else
          batch.push_back(std::move(row));
        if (batch.size() >= batch_rows(t)) copied += flush(t, batch);
      }
      copied += flush(t, batch);
      if (t.self_ref) copied += insert_parents_first(t, std::move(waiting));
    }
    dst_.exec("ALTER TABLE " + sql_name(t.name) + " ENABLE TRIGGER USER");
    const Tally from_target = read_back(t);
    if (!(from_target == from_source))
      throw Failure(kMigrateFailed, "table " + t.name + " differs after the copy: source " +
                                        std::to_string(from_source.rows) + " rows, checksum " + from_source.checksum() +
                                        "; target " + std::to_string(from_target.rows) + " rows, checksum " +
                                        from_target.checksum());
    out_ << copied << " rows, checksum " << from_source.checksum() << " verified" << std::endl;
    for (const auto& counter : t.counters) {
      db::Stmt st(dst_, "SELECT setval(pg_get_serial_sequence(?, ?), COALESCE((SELECT MAX(" + sql_name(counter) +
                            ") FROM " + sql_name(t.name) + "), 0) + 1, false)");
      st.bind_all(sql_name(t.name), counter).run();
    }
  }

 private:
  static std::size_t batch_rows(const Table& t) {
    return static_cast<std::size_t>(
        std::max(1, std::min(kMostRowsPerBatch, kMostParameters / static_cast<int>(t.columns.size()))));
  }

  std::int64_t flush(const Table& t, std::vector<Row>& rows) {
    if (rows.empty()) return 0;
    std::string one = "(";
    for (std::size_t i = 0; i < t.columns.size(); ++i) one += i ? ", ?" : "?";
    one += ")";
    std::string sql = "INSERT INTO " + sql_name(t.name) + " (" + column_list(t) + ") VALUES ";
    for (std::size_t r = 0; r < rows.size(); ++r) sql += (r ? ", " : "") + one;
    db::Stmt st(dst_, sql);
    int p = 1;
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i, ++p) {
        if (!row[i])
          st.bind_null(p);
        else if (t.columns[i].kind == Kind::kBytes)
          st.bind_blob(p, *row[i]);
        else
          st.bind(p, *row[i]);
      }
    }
    st.run();
    const auto n = static_cast<std::int64_t>(rows.size());
    rows.clear();
    return n;
  }

  // Rows whose parent is absent or already written go first, round after
  // round; a parent never found fails the copy (as the foreign key would).
  std::int64_t insert_parents_first(const Table& t, std::vector<Row> rows) {
    std::size_t ref = 0, key = 0;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      if (t.columns[i].name == t.self_ref->first) ref = i;
      if (t.columns[i].name == t.self_ref->second) key = i;
    }
    std::set<std::string> written;
    std::int64_t copied = 0;
    while (!rows.empty()) {
      std::vector<Row> ready, later;
      for (auto& row : rows) (!row[ref] || written.count(*row[ref]) ? ready : later).push_back(std::move(row));
      if (ready.empty()) throw Failure(kMigrateFailed, "table " + t.name + " has rows whose parent is missing");
      for (const auto& row : ready)
        if (row[key]) written.insert(*row[key]);
      for (std::size_t from = 0; from < ready.size(); from += batch_rows(t)) {
        std::vector<Row> batch(std::make_move_iterator(ready.begin() + static_cast<std::ptrdiff_t>(from)),
                               std::make_move_iterator(ready.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                           ready.size(), from + batch_rows(t)))));
        copied += flush(t, batch);
      }
      rows = std::move(later);
    }
    return copied;
  }

  Tally read_back(const Table& t) {
    Tally tally;
    dst_.exec("DECLARE copy_check NO SCROLL CURSOR FOR SELECT " + column_list(t) + " FROM " + sql_name(t.name));
    for (;;) {
      db::Stmt st(dst_, "FETCH 1000 FROM copy_check");
      int n = 0;
      while (st.step()) {
        tally.add(read_row(st, t), t);
        ++n;
      }
      if (n == 0) break;
    }
    dst_.exec("CLOSE copy_check");
    return tally;
  }

  db::Connection& src_;
  db::Connection& dst_;
  std::ostream& out_;
};

bool target_has_rows(db::PgConnection& pg) {
  for (const char* table : {"accounts", "notes"}) {
    db::Stmt exists(pg, "SELECT to_regclass(?) IS NOT NULL");
    exists.bind(1, table);
    if (!exists.step() || !exists.boolean(0)) continue;
    db::Stmt any(pg, std::string("SELECT EXISTS (SELECT 1 FROM ") + table + ")");
    if (any.step() && any.boolean(0)) return true;
  }
  return false;
}

int applied_version(db::Connection& c) {
  db::Stmt st(c, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  return st.step() ? static_cast<int>(st.integer(0)) : 0;
}

void migrate(const std::string& from, const std::string& to, std::ostream& out) {
  const std::string file = source_file(from);
  const std::string target = db::redacted_url(to);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw Failure(kMigrateFailed, "no SQLite database at " + file);

  out << "source: " << file << "\n"
      << "target: " << target << std::endl;
  {
    // As the service opens it: its schema brought to this build's version.
    auto store = open_service_stores(file);
    if (!store.ok()) throw Failure(kMigrateFailed, "cannot open " + file + ": " + store.status().message());
  }
  {
    db::PgConnection probe(to);
    if (target_has_rows(probe))
      throw Failure(kMigrateTargetNotEmpty, "the target database " + target +
                                                " already holds accounts or notes; migrate copies into an empty "
                                                "database only");
  }
  {
    auto store = open_service_stores(db::Pool::postgres(to, 1));
    if (!store.ok()) throw Failure(kMigrateFailed, "cannot prepare " + target + ": " + store.status().message());
  }

  db::SqliteConnection src(file, false);
  db::PgConnection dst(to);
  const int source_version = applied_version(src), target_version = applied_version(dst);
  if (source_version != target_version)
    throw Failure(kMigrateFailed, "schema versions differ: source " + std::to_string(source_version) + ", target " +
                                      std::to_string(target_version));
  out << "schema version " << source_version << std::endl;

  // The source's tables, less SQLite's full-text index and its shadow tables.
  std::map<std::string, std::set<std::string>> source;
  {
    std::set<std::string> virtual_tables;
    db::Stmt st(src, "SELECT name, COALESCE(sql, '') FROM sqlite_master WHERE type = 'table'");
    std::vector<std::string> names;
    while (st.step()) {
      if (st.text(1).rfind("CREATE VIRTUAL TABLE", 0) == 0) virtual_tables.insert(st.text(0));
      names.push_back(st.text(0));
    }
    for (const auto& name : names) {
      if (name.rfind("sqlite_", 0) == 0 || virtual_tables.count(name) || bookkeeping(name)) continue;
      bool shadow = false;
      for (const auto& v : virtual_tables) shadow = shadow || name.rfind(v + "_", 0) == 0;
      if (shadow) continue;
      for (const auto& col : strings(src, "SELECT name FROM pragma_table_info(?)", name)) source[name].insert(col);
    }
  }

  const auto tables = target_tables(dst);
  std::set<std::string> target_names;
  for (const auto& t : tables) target_names.insert(t.name);
  for (const auto& [name, columns] : source) {
    if (!target_names.count(name))
      throw Failure(kMigrateFailed, "table " + name + " of the source has no place in the target");
    for (const auto& t : tables) {
      if (t.name != name) continue;
      for (const auto& col : columns) {
        const bool known =
            std::any_of(t.columns.begin(), t.columns.end(), [&](const Column& c) { return c.name == col; });
        if (!known)
          throw Failure(kMigrateFailed, "column " + name + "." + col + " of the source has no place in the target");
      }
    }
  }

  out << "copying " << source.size() << " tables in one transaction" << std::endl;
  {
    db::ReadTransaction snapshot(src);
    db::Transaction tx(dst);
    Copier copier(src, dst, out);
    for (const auto& t : tables)
      if (source.count(t.name)) copier.copy(t, source[t.name]);
    // The search columns PostgreSQL keeps are rebuilt below.
    dst.exec("UPDATE search_text_state SET rules_version = 0");
    tx.commit();
  }
  out << "copied; building the search columns" << std::endl;
  {
    auto store = open_service_stores(db::Pool::postgres(to, 1));
    if (!store.ok()) throw Failure(kMigrateFailed, "cannot finish " + target + ": " + store.status().message());
  }
  out << "done: " << file << " -> " << target << std::endl;
}

}  // namespace

int run_migrate_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string from, to;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const std::string& flag, std::string& into) {
      if (a == flag && i + 1 < args.size()) {
        into = args[++i];
        return true;
      }
      if (a.rfind(flag + "=", 0) == 0) {
        into = a.substr(flag.size() + 1);
        return true;
      }
      return false;
    };
    if (value("--from", from) || value("--to", to)) continue;
    err << "migrate: unknown argument " << (a.find("://") != std::string::npos ? db::redacted_url(a) : a) << "\n";
    from.clear();
    break;
  }
  if (from.empty() || to.empty()) {
    err << "usage: mellora-server migrate --from <SQLite data directory or file> --to postgres://USER@HOST/DB"
        << std::endl;
    return kMigrateUsage;
  }
  if (to.rfind("postgres://", 0) != 0 && to.rfind("postgresql://", 0) != 0) {
    err << "migrate: --to must be a postgres:// URL" << std::endl;
    return kMigrateUsage;
  }
  try {
    migrate(from, to, out);
    return kMigrateOk;
  } catch (const Failure& f) {
    err << "migrate: " << f.what() << std::endl;
    return f.code;
  } catch (const db::Error& e) {
    // Messages of the database layer never hold the password.
    err << "migrate: " << e.what() << std::endl;
    return kMigrateFailed;
  }
}

}  // namespace mellora
