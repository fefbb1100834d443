// Search answers checked against a brute-force scan of the text a reader
// sees: for every query the service's count, ids and order must equal what
// a scan of the visible text of every note of the account finds.
#include "app/service_stores.h"
#include "core/crypto.h"
#include "core/text.h"
#include "notes/note_search_index.h"
#include "notes/plain_text.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace mellora {
namespace {

namespace fs = std::filesystem;

std::string temp_db(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / ("mellora_search_" + name + "_" + random_uuid());
  fs::create_directories(dir);
  return (dir / "mellora.db").string();
}

struct Kept {
  std::string id;
  std::string visible;  // title, a line end, the body as a reader sees it
  std::string note_date;
  bool live = true;
  int written = 0;  // order of the note's last write
};

class SearchCorrectness : public ::testing::Test {
 protected:
  void SetUp() override {
    init_crypto();
    auto s = open_service_stores(temp_db("cases"), 2);
    ASSERT_TRUE(s.ok()) << s.status().message();
    store = std::move(*s);
    alice = account("alice@example.com");
    bob = account("bob@example.com");
  }

  std::string account(const std::string& email) {
    Account a;
    a.id = random_uuid();
    a.username = email;
    a.email = a.email_norm = email;
    a.password_hash = "x";
    a.created_at = "2026-01-01T00:00:00.000Z";
    EXPECT_TRUE(store.accounts->create_account(a).ok());
    return a.id;
  }

  std::string now() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "2026-01-05T10:%02d:%02d.000Z", clock / 60, clock % 60);
    ++clock;
    return buf;
  }

  // `visible` is the body as a reader sees it, written out by hand.
  Kept& add(const std::string& account, const std::string& title, const std::string& body, const std::string& visible,
            const std::string& date = "2026-01-05") {
    NewNote n;
    n.title = title;
    n.body_md = body;
    n.note_date = date;
    auto r = store.notes->create_note(account, n, {now(), true});
    EXPECT_TRUE(r.ok()) << r.status().message();
    EXPECT_EQ(body_plain_text(body), visible) << body;
    auto& list = kept[account];
    list.push_back({r->note.id, title + "\n" + visible, date, true, ++writes});
    return list.back();
  }

  // The brute force: notes of the account whose folded visible text holds
  // the folded needle, newest write first.
  std::vector<std::string> scan(const std::string& account, const std::string& q,
                                const std::optional<std::string>& from = std::nullopt,
                                const std::optional<std::string>& to = std::nullopt) {
    std::string needle = search_needle(q);
    std::vector<const Kept*> hits;
    for (const auto& k : kept[account]) {
      if (!k.live) continue;
      if (from && k.note_date < *from) continue;
      if (to && k.note_date > *to) continue;
      std::string title = k.visible.substr(0, k.visible.find('\n'));
      std::string body = k.visible.substr(k.visible.find('\n') + 1);
      std::string text = fold_case(title) + "\n" + fold_case(body);
      if (needle.empty() || text.find(needle) != std::string::npos) hits.push_back(&k);
    }
    std::sort(hits.begin(), hits.end(), [](auto* a, auto* b) { return a->written > b->written; });
    std::vector<std::string> ids;
    for (auto* k : hits) ids.push_back(k->id);
    return ids;
  }

  // Every page of the service's answer, its total checked on each.
  std::vector<std::string> searched(const std::string& account, const std::string& q,
                                    const std::optional<std::string>& from = std::nullopt,
                                    const std::optional<std::string>& to = std::nullopt, int page_size = 7) {
    std::vector<std::string> ids;
    std::int64_t total = -1;
    for (int offset = 0;; offset += page_size) {
      SearchQuery sq;
      if (!q.empty()) sq.text = q;
      sq.start_date = from;
      sq.end_date = to;
      sq.limit = page_size;
      sq.offset = offset;
      auto r = store.notes->search(account, sq);
      EXPECT_TRUE(r.ok()) << q;
      if (!r.ok()) break;
      if (total >= 0) EXPECT_EQ(r->total, total) << q;
      total = r->total;
      for (const auto& s : r->items) ids.push_back(s.id);
      if (r->items.size() < static_cast<std::size_t>(page_size)) break;
    }
    EXPECT_EQ(total, static_cast<std::int64_t>(ids.size())) << q;
    return ids;
  }

  ServiceStores store;
  std::string alice, bob;
  std::map<std::string, std::vector<Kept>> kept;
  int clock = 0, writes = 0;
};

TEST_F(SearchCorrectness, TableOfCasesAgreesWithAScanOfTheVisibleText) {
  add(alice, "周会", "<span style=\"color: #c00000\">红</span>字 **服**务 @memo64(5rWL)", "红字 服务");
  add(alice, "Café notes", "Ein ÉCOLE in Zürich; straße ΣΊΣΥΦΟΣ", "Ein ÉCOLE in Zürich; straße ΣΊΣΥΦΟΣ");
  add(alice, "链接", "[文](https://example.com/span)档 and [te](/x \"t\")xt", "文档 and text");
  add(alice, "样式", "<span style=\"font-size: 20px\" data-default-style=\"true\">会</span>议纪要 <u>下</u>划线",
      "会议纪要 下划线");
  add(alice, "缩进", "<!-- ml:indent:2 -->\n今天开会\n\n- [ ] 买菜\n- [x] 数据库备份", "今天开会 买菜 数据库备份");
  add(alice, "表格", "<!-- tbl-geometry: {\"cw\":[[1]],\"rh\":[null]} -->\n\n| 项目 | 进度 |\n|---|---|\n| a | b |",
      "| 项目 | 进度 | |---|---| | a | b |");
  add(alice, "旧的", "会议在上周", "会议在上周", "2025-12-01");
  Kept& gone = add(alice, "回收站", "会议 deleted", "会议 deleted");
  add(bob, "bob 的会议", "会议 of bob", "会议 of bob");
  {
    auto r = store.notes->trash_note(alice, gone.id, 1, {now(), true});
    ASSERT_TRUE(r.ok());
    gone.live = false;
  }
  struct Case {
    const char* q;
    std::size_t hits;  // what the scan finds; the table documents it
  } cases[] = {
      // Markup words never match.
      {"span", 0},
      {"style", 0},
      {"c00000", 0},
      {"memo64", 0},
      {"ml:indent", 0},
      {"tbl-geometry", 0},
      {"example.com", 0},
      {"20px", 0},
      {"**", 0},
      // Words split by spans, bold, underline and links match.
      {"红字", 1},
      {"服务", 1},
      {"文档", 1},
      {"text", 1},
      {"会议纪要", 1},
      {"下划线", 1},
      // Case folding beyond ASCII, in both directions.
      {"CAFÉ", 1},
      {"école", 1},
      {"ZÜRICH", 1},
      {"σίσυφοσ", 1},
      {"STRASSE", 0},
      {"Straße", 1},
      // One and two characters, Chinese and not.
      {"会", 4},
      {"议", 2},
      {"é", 1},
      {"会议", 2},
      {"开会", 1},
      {"in", 1},
      {"字", 1},
      // Three and more; across a space; no match.
      {"数据库", 1},
      {"数据库备份", 1},
      {"és in", 0},
      {"cole in", 1},
      {"会议在上周", 1},
      {"馕饕", 0},
      {"\"", 0},
      {"a |", 1},
      // The title is searched; a match never spans the title and the body.
      {"周会", 1},
      {"周会红", 0},
      {"notesein", 0},
  };
  for (const auto& c : cases) {
    auto want = scan(alice, c.q);
    EXPECT_EQ(want.size(), c.hits) << "scan of " << c.q;
    EXPECT_EQ(searched(alice, c.q), want) << c.q;
  }
  // Date ranges, with and without text; one account never sees another's.
  EXPECT_EQ(searched(alice, "会议", std::string("2025-11-01"), std::string("2025-12-31")),
            scan(alice, "会议", std::string("2025-11-01"), std::string("2025-12-31")));
  EXPECT_EQ(searched(alice, "会议", std::string("2026-01-01")), scan(alice, "会议", std::string("2026-01-01")));
  EXPECT_EQ(searched(alice, "", std::nullopt, std::string("2025-12-31")).size(), 1u);
  EXPECT_EQ(searched(bob, "会议"), scan(bob, "会议"));
  EXPECT_EQ(searched(bob, "会议").size(), 1u);
}

// Generated notes and queries: every 1-, 2- and 3-character piece of the
// texts and a few absent ones, through edits, recycling and restoring, in
// two accounts, paged.
TEST_F(SearchCorrectness, GeneratedNotesAgreeWithTheScanThroughEveryWrite) {
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"会",     "议",
                                           "数据",   "库",
                                           "Café",   "ÉCOLE",
                                           "the ",   "meet",
                                           "ing",    "σ",
                                           "Σ",      "服",
                                           "务",     "<u>",
                                           "</u>",   "**",
                                           "~~",     " ",
                                           "\n",     "- [ ] ",
                                           "# ",     "<span style=\"color: #c00000\">",
                                           "</span>"};
  auto text = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    return s;
  };
  std::vector<std::pair<std::string, Kept*>> notes;
  for (int i = 0; i < 60; ++i) {
    const std::string& who = i % 3 ? alice : bob;
    std::string body = text(3 + static_cast<int>(rng() % 12));
    std::string title = text(1 + static_cast<int>(rng() % 3));
    std::replace(title.begin(), title.end(), '\n', ' ');
    title = trim(title);
    if (title.empty()) title = "t";
    char date[16];
    std::snprintf(date, sizeof date, "2026-01-%02d", 1 + static_cast<int>(rng() % 28));
    NewNote n;
    n.title = title;
    n.body_md = body;
    n.note_date = date;
    auto r = store.notes->create_note(who, n, {now(), true});
    ASSERT_TRUE(r.ok());
    kept[who].push_back({r->note.id, title + "\n" + body_plain_text(body), date, true, ++writes});
  }
  // Edits, pins, the recycle bin and back: the order follows every write.
  for (auto& [who, list] : kept)
    for (std::size_t i = 0; i < list.size(); i += 4) {
      Kept& k = list[i];
      auto cur = store.notes->get_note(who, k.id);
      ASSERT_TRUE(cur.ok());
      if (i % 8 == 0) {
        NotePatch p;
        p.body_md = text(5);
        auto r = store.notes->update_note(who, k.id, cur->rev, p, {now(), true});
        ASSERT_TRUE(r.ok());
        k.visible = cur->title + "\n" + body_plain_text(*p.body_md);
      } else if (i % 8 == 4) {
        auto r = store.notes->trash_note(who, k.id, cur->rev, {now(), true});
        ASSERT_TRUE(r.ok());
        k.live = false;
        if (i % 16 == 4) {
          ASSERT_TRUE(store.notes->restore_note(who, k.id, r->rev, {now(), true}).ok());
          k.live = true;
        }
      }
      k.written = ++writes;
    }
  std::vector<std::string> queries = {"馕", "馕饕", "xyz", "café", "σσ"};
  for (const auto& list : kept)
    for (const auto& k : list.second) {
      std::vector<std::size_t> starts;
      for (std::size_t i = 0; i < k.visible.size(); ++i)
        if ((static_cast<unsigned char>(k.visible[i]) & 0xC0) != 0x80) starts.push_back(i);
      starts.push_back(k.visible.size());
      for (std::size_t len : {1, 2, 3})
        if (starts.size() > len) {
          std::size_t at = rng() % (starts.size() - len);
          std::string piece = k.visible.substr(starts[at], starts[at + len] - starts[at]);
          if (piece.find('\n') == std::string::npos && !trim(piece).empty()) queries.push_back(piece);
        }
    }
  for (const auto& q : queries)
    for (const auto& who : {alice, bob}) EXPECT_EQ(searched(who, q, std::nullopt, std::nullopt, 5), scan(who, q)) << q;
  for (const auto& who : {alice, bob})
    EXPECT_EQ(searched(who, "会", std::string("2026-01-10"), std::string("2026-01-20"), 3),
              scan(who, "会", std::string("2026-01-10"), std::string("2026-01-20")));
}

}  // namespace
}  // namespace mellora
