/*
 * Tests how editor preferences are merged, checked and given a dated style history, and how
 * session lifetimes are validated and chosen. apply_editor_preferences takes the stored values, an
 * incoming set that may be partial, and a time, and returns the merged JSON or a refusal. The
 * first test passes each result on as the next stored value, so its history counts build on one
 * another. The session functions work on a plain map from client kind to days.
 */
#include "auth/preferences.h"

#include <gtest/gtest.h>

namespace mellora {
namespace {

using nlohmann::json;

TEST(EditorPreferences, StyleChangeRecordsHistoryFromBeginning) {
  json stored = default_editor_preferences();
  json incoming = default_editor_preferences();
  incoming["body"]["line_height"] = 2.0;
  incoming["style_history"] = json::array({{{"effective_at", "bogus"}}});  // ignored
  auto r = apply_editor_preferences(stored, incoming, "2026-01-05T10:00:00.000Z");
  ASSERT_TRUE(r.ok());
  const json& h = (*r)["style_history"];
  // The first style change writes two entries: one with a null date for the style in force since
  // the beginning, and one dated now. The bogus entry sent by the client appears in neither.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_TRUE(h[0]["effective_at"].is_null());
  EXPECT_EQ(h[0]["snapshot"]["body"]["line_height"], 1.65);  // the style before the change
  EXPECT_EQ(h[1]["effective_at"], "2026-01-05T10:00:00.000Z");
  EXPECT_EQ(h[1]["snapshot"]["body"]["line_height"], 2.0);
  EXPECT_FALSE(h[1]["snapshot"]["body"].contains("font_size"));

  // A second change appends one entry; a change of colour only appends none.
  json again = *r;
  again["h2"]["paragraph_spacing_before"] = nullptr;
  auto r2 = apply_editor_preferences(*r, again, "2026-01-06T10:00:00.000Z");
  ASSERT_TRUE(r2.ok());
  // Two entries plus one: the undated starting entry is written only once.
  EXPECT_EQ((*r2)["style_history"].size(), 3u);
  json colour = *r2;
  colour["body"]["color"] = "#000000";
  colour["auto_save_interval_seconds"] = 60;
  auto r3 = apply_editor_preferences(*r2, colour, "2026-01-07T10:00:00.000Z");
  ASSERT_TRUE(r3.ok());
  EXPECT_EQ((*r3)["style_history"].size(), 3u);
  EXPECT_EQ((*r3)["auto_save_interval_seconds"], 60);
}

TEST(EditorPreferences, NumberingChangeIsAStyleChange) {
  // Only "enabled" is sent. The merge goes down to single keys, so the stored format of h1
  // survives, as checked below.
  json incoming = {{"heading_numbering", {{"h1", {{"enabled", true}}}}}};
  auto r = apply_editor_preferences(default_editor_preferences(), incoming, "2026-01-05T10:00:00.000Z");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["heading_numbering"]["h1"]["enabled"], true);
  EXPECT_EQ((*r)["heading_numbering"]["h1"]["format"], "{n}、");  // kept
  EXPECT_EQ((*r)["style_history"].size(), 2u);
}

// Each case breaks one rule, some by a hair: 241 is just past the limit of 240. A null is refused
// for the spacing after a heading, though the last check accepts it for the spacing before.
TEST(EditorPreferences, RefusesInvalidValues) {
  struct Case {
    json incoming;
    const char* msg;
  } cases[] = {
      {{{"body", {{"line_height", 3.5}}}}, "行间距倍数必须在 1 到 3 之间。"},
      {{{"body", {{"paragraph_spacing_before", 241}}}}, "段前距必须在 0 到 240 之间。"},
      {{{"h1", {{"paragraph_spacing_after", nullptr}}}}, "段后距必须在 0 到 240 之间。"},
      {{{"h1", {{"font_size", 19}}}}, "字号不在可选范围内。"},
      {{{"h1", {{"color", "red"}}}}, "颜色必须是 # 加六位十六进制数字。"},
      {{{"auto_save_interval_seconds", 3}}, "自动保存间隔必须在 5 到 3600 秒之间。"},
      {{{"heading_collapse_level", 4}}, "折叠级别只能是 1、2 或 3。"},
      {{{"todo_date_mode", "later"}}, "待办分组方式只能是 due_date 或 note_date。"},
      {{{"record_note_history", "no"}}, "记录历史版本必须是 true 或 false。"},
      {{{"heading_numbering", {{"h1", {{"format", "第{n}章{n}"}}}}}},
       "序号格式需为 3 到 40 个字符，且只包含一个 {n}，不含其他花括号。"},
  };
  for (const auto& c : cases) {
    auto r = apply_editor_preferences(default_editor_preferences(), c.incoming, "t");
    ASSERT_FALSE(r.ok()) << c.incoming.dump();
    // Compares the message of the first detail entry, so changing a text in the code means
    // changing it here too.
    EXPECT_EQ(r.status().detail()[0]["msg"], c.msg) << c.incoming.dump();
  }
  // Null spacing before a heading is allowed (editor's own spacing).
  EXPECT_TRUE(
      apply_editor_preferences(default_editor_preferences(), {{"h1", {{"paragraph_spacing_before", nullptr}}}}, "t")
          .ok());
}

TEST(SessionPreferences, ValidatesAndPicksLifetime) {
  EXPECT_TRUE(validate_session_preferences({{"web", 1}, {"mobile_app", 7}, {"desktop_app", 365}}).ok());
  // Differs from the accepted set above only in web, so 2 days is what gets refused.
  EXPECT_FALSE(validate_session_preferences({{"web", 2}, {"mobile_app", 7}, {"desktop_app", 365}}).ok());
  // All the client kinds must be present; web alone is not enough.
  EXPECT_FALSE(validate_session_preferences({{"web", 1}}).ok());
  json stored = {{"web", 1}, {"mobile_app", 7}, {"desktop_app", 30}};
  EXPECT_EQ(session_lifetime_days(stored, "web"), 1);
  EXPECT_EQ(session_lifetime_days(stored, "desktop_app"), 30);
  // An unknown client kind gets 1 day, not the 14 that an invalid stored web value falls back to.
  EXPECT_EQ(session_lifetime_days(stored, "toaster"), 1);
  EXPECT_EQ(session_lifetime_days({{"web", 10}}, "web"), 14);  // invalid stored value: default
}

}  // namespace
}  // namespace mellora
