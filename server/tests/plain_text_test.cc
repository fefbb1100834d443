/*
 * Checks the text taken from Markdown bodies against a JSON table, runs it on huge malformed
 * input, and tests the folding that note_search_text and search_needle must share for a query to
 * match a stored note.
 */
#include "notes/plain_text.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mellora {
namespace {

// The same table of bodies and their plain text is read by the client's
// tests of markdownPlainText, so that both sides say the same.
TEST(PlainText, AgreesWithTheClientTable) {
  std::ifstream in(MELLORA_PLAIN_TEXT_CASES);
  ASSERT_TRUE(in) << MELLORA_PLAIN_TEXT_CASES;
  auto cases = nlohmann::json::parse(in);
  // An empty table would skip the loop and pass.
  ASSERT_GT(cases.size(), 0u);
  for (const auto& c : cases) {
    EXPECT_EQ(body_plain_text(c.at("markdown").get<std::string>()), c.at("plain").get<std::string>())
        << c.at("name").get<std::string>();
  }
}

TEST(PlainText, HostileBodiesEndWithoutCrashing) {
  const std::string deep_quotes(100000, '>');
  const std::string deep_brackets(50000, '[');
  std::string many_spans;
  for (int i = 0; i < 20000; ++i) many_spans += "<span style=\"color: #c00000\">";
  std::string long_tag = "<span style=\"" + std::string(200000, 'a') + "\">x</span>";
  std::string pluses(100000, '+');
  // Reaching the end is the check here; only the long tag has its result compared below.
  for (const std::string& body : {deep_quotes, deep_brackets, many_spans, long_tag, pluses})
    (void)body_plain_text(body);
  EXPECT_EQ(body_plain_text(long_tag), "x");
}

TEST(SearchText, FoldsCaseBeyondAscii) {
  struct Case {
    const char* in;
    const char* folded;
  };
  // The last sigma folds to σ, not ς, and full-width letters stay full-width.
  for (auto [in, folded] : {Case{"Café", "café"}, Case{"FÉ", "fé"}, Case{"ÀÉÎÕÜ", "àéîõü"}, Case{"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
                            Case{"ПРИВЕТ", "привет"}, Case{"Ｆｕｌｌ", "ｆｕｌｌ"}, Case{"中文", "中文"}})
    EXPECT_EQ(fold_case(in), folded) << in;
}

TEST(SearchText, JoinsTitleAndPlainBody) {
  // Runs of white space shrink to one space, and a line end parts title from body.
  EXPECT_EQ(note_search_text("  Weekly\t Plan ", "<span style=\"color: #c00000\">红</span>字 **B**"),
            "weekly plan\n红字 b");
  EXPECT_EQ(search_needle("  A \u3000 B "), "a b");
}

}  // namespace
}  // namespace mellora
