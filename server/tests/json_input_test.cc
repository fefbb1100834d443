/*
 * Feeds request bodies to JsonInput and compares the messages it collects with the exact Chinese
 * texts expected. A body goes through problems(), which reads four typical fields and then takes
 * the messages out of the final status. An empty list means the body was accepted.
 */
#include "core/json_input.h"

#include <gtest/gtest.h>

namespace mellora {
namespace {

using Need = JsonInput::Need;

// Reads a note-like body and returns the messages of the problems found.
std::vector<std::string> problems(const std::string& body) {
  JsonInput in(body);
  // A body that is not a JSON object has no fields to read, so it yields its one message and no
  // complaints about missing fields.
  if (in.ok()) {
    in.text("title", "标题", Need::kRequired, 300, true, 1);
    in.date("note_date", "归属日期", Need::kRequired);
    in.integer("expected_rev", "版本号", Need::kOptional, 1, 1000);
    in.boolean("pinned", "置顶", Need::kOptional);
  }
  std::vector<std::string> out;
  Status st = in.status();
  for (const auto& e : st.detail()) out.push_back(e["msg"].get<std::string>());
  return out;
}

TEST(JsonInput, Table) {
  using V = std::vector<std::string>;
  // Some accepted forms are easy to break: 3.0 counts as an integer, and null in an optional field
  // counts as absent. With two bad fields, the messages come in the order the fields are read.
  struct Case {
    std::string body;
    V want;
  } cases[] = {
      {R"({"title":"a","note_date":"2026-01-05"})", {}},
      {R"({"title":"  a  ","note_date":"2026-01-05","expected_rev":3.0,"pinned":null})", {}},
      {"{bad", {"请求内容不是有效的 JSON。"}},
      {"[1,2]", {"请求内容必须是一个 JSON 对象。"}},
      {"", {"请求内容不是有效的 JSON。"}},
      {R"({"note_date":"2026-01-05"})", {"缺少标题。"}},
      {R"({"title":"   ","note_date":"2026-01-05"})", {"标题不能为空。"}},
      {R"({"title":7,"note_date":"2026-02-30"})", {"标题必须是文本。", "归属日期必须是 YYYY-MM-DD 格式的日期。"}},
      {R"({"title":")" + std::string(301, 'x') + R"(","note_date":"2026-01-05"})", {"标题不能超过 300 个字符。"}},
      {R"({"title":"a","note_date":"2026-01-05","expected_rev":"3"})", {"版本号必须是整数。"}},
      {R"({"title":"a","note_date":"2026-01-05","expected_rev":0})", {"版本号超出允许范围。"}},
      {R"({"title":"a","note_date":"2026-01-05","pinned":"yes"})", {"置顶必须是 true 或 false。"}},
  };
  for (const auto& c : cases) EXPECT_EQ(problems(c.body), c.want) << c.body;
}

TEST(JsonInput, TitleLimitCountsCharactersNotBytes) {
  // 300 characters of three bytes each make 900 bytes, still within the limit of 300.
  std::string title;
  for (int i = 0; i < 300; ++i) title += "字";
  EXPECT_TRUE(problems(R"({"title":")" + title + R"(","note_date":"2026-01-05"})").empty());
}

TEST(JsonInput, EmptyBodyAsObjectWhenAllowed) {
  // The second argument turns an empty body into an object without fields; without it, the table
  // above expects an error.
  JsonInput in("", true);
  EXPECT_TRUE(in.ok());
  EXPECT_FALSE(in.has("expected_rev"));
}

}  // namespace
}  // namespace mellora
