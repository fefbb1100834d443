/*
 * Compares JSON text written directly into a string with what nlohmann::json dumps for the same
 * data, byte for byte. The library's output serves as the reference, so no expected text is
 * spelled out. Single strings are checked first, then a whole list response.
 */
#include "core/json_text.h"

#include "notes/note_routes.h"

#include <gtest/gtest.h>

namespace mellora {
namespace {

std::string dumped(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

TEST(JsonText, StringsAreWrittenAsTheLibraryDumpsThem) {
  const std::string cases[] = {
      "",
      "plain ascii",
      "中文标题 😀 ä",
      "quote \" backslash \\ slash /",
      "tab\there\nnew line\r\b\f",
      std::string("nul \0 and \x1f \x7f", 15),
      "bad \xff byte",
      "cut \xe4\xb8",            // truncated sequence at the end
      "overlong \xc0\xaf",       // overlong slash
      "surrogate \xed\xa0\x80",  // UTF-16 surrogate in UTF-8
      "past max \xf4\x90\x80\x80",
      "continuation alone \x80 x",
  };
  for (const auto& s : cases) {
    std::string out;
    append_json_string(out, s);
    EXPECT_EQ(out, dumped(nlohmann::json(s))) << s;
  }
}

// Longer texts are scanned several bytes at a time: each kind of byte that
// needs care, at every position of such a stretch, and written after text
// already in the output.
TEST(JsonText, BytesNeedingCareAreFoundAtEveryOffset) {
  const std::string specials[] = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", " ", "中", "😀", "\xff", "\xe4\xb8"};
  for (const auto& special : specials) {
    for (std::size_t at = 0; at <= 19; ++at) {
      // 19 filler bytes surround the special one at each position, so it falls at the start,
      // inside and at the end of a stretch.
      const std::string s = std::string(at, 'a') + special + std::string(19 - at, 'b');
      std::string out = "[";
      append_json_string(out, s);
      EXPECT_EQ(out, "[" + dumped(nlohmann::json(s))) << "byte " << special << " at " << at;
    }
  }
}

TEST(JsonText, NoteListEqualsTheTreeForm) {
  Note plain;
  plain.id = "0b7c0d7e-1";
  plain.title = "笔记 1";
  plain.body_md = "# 今日\n\n- [ ] 买菜 \"引号\" \\ 反斜杠";
  plain.note_date = "2026-01-05";
  plain.created_at = "2026-01-05T10:00:00.000Z";
  plain.updated_at = "2026-01-05T11:00:00.000Z";
  Note full = plain;
  full.id = "0b7c0d7e-2";
  full.pinned = true;
  full.source = "import";
  full.client_draft_id = "draft-1";
  // This is 2^53 + 1, which a double cannot hold, so a number that passed through floating point
  // would come out different.
  full.rev = 9007199254740993;
  full.deleted_at = "2026-01-06T00:00:00.000Z";
  full.is_todo_source = true;
  full.body_md = "bad \xc3 byte\x01";

  // No note, one note and two notes cover the empty brackets, a list without a comma and one with
  // a comma.
  for (const auto& notes : {std::vector<Note>{}, std::vector<Note>{plain}, std::vector<Note>{plain, full}}) {
    nlohmann::json tree = nlohmann::json::array();
    for (const auto& n : notes) tree.push_back(note_json(n));
    auto res = note_list_response(notes);
    EXPECT_EQ(res.status, 200u);
    EXPECT_EQ(res.content_type, "application/json");
    EXPECT_EQ(res.body, dumped(tree));
  }
}

}  // namespace
}  // namespace mellora
