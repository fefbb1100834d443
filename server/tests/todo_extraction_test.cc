// Task items and their inline tags, read from note bodies.
#include "todos/recurrence.h"
#include "todos/task_items.h"
#include "todos/todo_syntax.h"

#include <gtest/gtest.h>
#include <optional>

namespace mellora::todos {
namespace {

// Fills the last argument of the repeat tags and rules below, so the same value can be written
// into a body and compared in a result.
const std::string kSeries = "0123456789abcdef0123456789abcdef";

// The defaults describe an open, unindented task on the first line without tags, so a case lists
// fields only as far as it needs them. An empty due, time or freq means that no such value may be
// reported.
struct Expected {
  std::string text;  // the record's text (tags but the memo removed)
  bool checked = false;
  int indent = 0;
  int line = 0;
  std::optional<std::string> due, time, freq;
  bool pinned = false;
};

struct ExtractionCase {
  const char* name;
  std::string body;
  std::vector<Expected> items;
};

// Each body passes through two stages: extract_task_items finds the task lines, then parse_tags
// splits each line's content into text and tags. A malformed tag is kept in the text so that
// nothing the user typed is lost. A valid repeat without a due date is different: it leaves the
// text but gives no recurrence, having no date to start from.
TEST(TodoExtraction, TableOfBodies) {
  const ExtractionCase cases[] = {
      {"nested lists keep their depth",
       "- [ ] a\n  - [ ] b\n    - [x] c\n- [ ] d",
       {{"a", false, 0, 0}, {"b", false, 1, 1}, {"c", true, 2, 2}, {"d", false, 0, 3}}},
      {"a task under a plain list item", "- plain\n  - [ ] inner", {{"inner", false, 1, 1}}},
      {"task in a block quote", "> - [ ] quoted\n> more", {{"quoted", false, 0, 0}}},
      {"task text inside a table is no task", "| a |\n|---|\n| - [ ] no |", {}},
      {"task text inside a code fence is no task", "```\n- [ ] no\n```\n- [ ] yes", {{"yes", false, 0, 3}}},
      {"upper-case X is checked", "- [X] done", {{"done", true, 0, 0}}},
      {"ordered task items", "1. [ ] first\n2. [x] second", {{"first", false, 0, 0}, {"second", true, 0, 1}}},
      {"not check boxes", "- [] a\n-[ ] b\n- [y] c", {}},
      {"line index counts every line",
       "# t\n\npara\n\n- [ ] a\n- b\n- [ ] c",
       {{"a", false, 0, 4}, {"c", false, 0, 6}}},
      {"due with time, pin and repeat in this order",
       "- [ ] buy !p1 @due(2026-01-05T09:30) @repeat(weekly,2,3," + kSeries + ")",
       {{"buy", false, 0, 0, "2026-01-05", "09:30", "weekly", true}}},
      {"the same tags the other way round",
       "- [ ] @repeat(weekly,2,3," + kSeries + ") @due(2026-01-05T09:30) buy !p1",
       {{"buy", false, 0, 0, "2026-01-05", "09:30", "weekly", true}}},
      {"an impossible date stays text", "- [ ] pay @due(2026-02-30)", {{"pay @due(2026-02-30)", false, 0, 0}}},
      {"a bad time stays text", "- [ ] pay @due(2026-02-03T24:00)", {{"pay @due(2026-02-03T24:00)", false, 0, 0}}},
      {"a tag glued to a word is text", "- [ ] x@due(2026-01-05) !p1x", {{"x@due(2026-01-05) !p1x", false, 0, 0}}},
      {"repeat without a due date recurs not", "- [ ] r @repeat(daily,1,0," + kSeries + ")", {{"r", false, 0, 0}}},
      {"a bad repeat stays text",
       "- [ ] r @due(2026-01-05) @repeat(weekly,2,9," + kSeries + ")",
       {{"r @repeat(weekly,2,9," + kSeries + ")", false, 0, 0, "2026-01-05"}}},
      {"the memo stays in the text", "- [ ] word @memo64(5rWL)", {{"word @memo64(5rWL)", false, 0, 0}}},
      {"CRLF line ends", "- [ ] a\r\n- [x] b\r\n", {{"a", false, 0, 0}, {"b", true, 0, 1}}},
      {"an empty task", "- [ ] ", {{"", false, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto items = extract_task_items(c.body);
    // Must be fatal, because the loop indexes c.items by the position of the extracted item.
    ASSERT_EQ(items.size(), c.items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto& e = c.items[i];
      TaskTags tags = parse_tags(items[i].content);
      EXPECT_EQ(tags.text, e.text);
      EXPECT_EQ(items[i].checked, e.checked);
      // The level counts enclosing list items, tasks or not, so a task under a plain bullet is at
      // 1. A block quote adds nothing.
      EXPECT_EQ(items[i].indent_level, e.indent);
      EXPECT_EQ(items[i].line_index, e.line);
      EXPECT_EQ(items[i].task_order, static_cast<int>(i) + 1);
      EXPECT_EQ(tags.due_date, e.due);
      EXPECT_EQ(tags.due_time, e.time);
      // Turns an absent recurrence into an absent frequency, so both cases compare with one
      // expectation.
      EXPECT_EQ(tags.recurrence ? std::optional(tags.recurrence->frequency) : std::nullopt, e.freq);
      EXPECT_EQ(tags.pinned, e.pinned);
      // The content range points at the content in the body.
      EXPECT_EQ(c.body.substr(items[i].content_begin, items[i].content_end - items[i].content_begin), items[i].content);
    }
  }
}

TEST(TodoSyntax, MemoTagsRoundTripAndBadPayloadsStayText) {
  EXPECT_EQ(memo_tag("测"), "@memo64(5rWL)");
  EXPECT_EQ(read_memo("word @memo64(5rWL)"), "测");
  EXPECT_EQ(read_memo("a @memo64() b"), "");               // empty payload: empty memo
  EXPECT_EQ(read_memo("a @memo64(5rWL+)"), std::nullopt);  // outside the URL-safe alphabet
  EXPECT_EQ(read_memo("a @memo64(_w)"), std::nullopt);     // not UTF-8
  EXPECT_EQ(read_memo("@memo64(YQ) x @memo64(Yg)"), "b");  // the last valid tag
  // plain drops the memo tag, which text keeps, and closes the gap to a single space.
  EXPECT_EQ(parse_tags("a @memo64(5rWL) b").plain, "a b");
}

TEST(TodoSyntax, RewritesTouchOnlyTheirWords) {
  // The due word is replaced where it stands; the double space and the pin after it are untouched.
  // Without such a word, as in the next case, it is added at the end.
  EXPECT_EQ(set_due_word("buy  milk @due(2026-01-05) !p1", "2026-01-12", std::nullopt),
            "buy  milk @due(2026-01-12) !p1");
  EXPECT_EQ(set_due_word("buy", "2026-01-12", std::string("08:00")), "buy @due(2026-01-12T08:00)");
  EXPECT_EQ(set_pin_word("a  b", true), "a  b !p1");
  // Removing the pin also takes one of the spaces around it, so "a !p1 b" becomes "a b". Pinning a
  // pinned task changes nothing.
  EXPECT_EQ(set_pin_word("a !p1 b", false), "a b");
  EXPECT_EQ(set_pin_word("a !p1", true), "a !p1");
  Schedule s;
  s.due_date = "2026-01-07";
  s.due_time = "09:00";
  s.recurrence = Recurrence{"weekly", 2, 3, kSeries};
  s.memo = "测";
  // The old due, repeat and memo words are dropped and the new ones are written after the text in
  // a fixed order, with the pin last. The pin is not set in the schedule and yet survives, moved
  // from the front to the end.
  EXPECT_EQ(apply_schedule("!p1 call  mom @due(2025-01-01) @memo64(YQ)", s),
            "call  mom @due(2026-01-07T09:00) @repeat(weekly,2,3," + kSeries + ") @memo64(5rWL) !p1");
  // An empty schedule clears due date, repeat and memo alike, leaving the bare text.
  EXPECT_EQ(apply_schedule("call @due(2025-01-01) @repeat(daily,1,0," + kSeries + ") @memo64(YQ)", Schedule{}), "call");
}

struct RecurrenceCase {
  const char* name;
  Recurrence rule;
  std::string due, completed_on, next;
};

// The next due date is the first one in the rule's steps from the old due date that lies after the
// completion day. Due 03-01 every 2 days and done on 03-06, the steps are 03-03, 03-05 and 03-07,
// so 03-07 is next. Done on 03-03 it is 03-05, as the same day does not count. Finishing early
// still moves one full step.
TEST(Recurrence, NextPeriods) {
  // A rule holds frequency, interval, day and series. The day is 0 for daily, a weekday for weekly
  // and a day of the month for monthly. Monthly rules keep the wanted day even when a month is too
  // short: 31 gives 02-28 and then 03-31, not 03-28.
  const RecurrenceCase cases[] = {
      {"every 2 days on time", {"daily", 2, 0, kSeries}, "2026-03-01", "2026-03-01", "2026-03-03"},
      {"every 2 days early", {"daily", 2, 0, kSeries}, "2026-03-01", "2026-02-20", "2026-03-03"},
      {"every 2 days, 3 periods missed", {"daily", 2, 0, kSeries}, "2026-03-01", "2026-03-06", "2026-03-07"},
      {"every 2 days on the next period's day", {"daily", 2, 0, kSeries}, "2026-03-01", "2026-03-03", "2026-03-05"},
      {"weekly Wednesday every 2 weeks", {"weekly", 2, 3, kSeries}, "2026-01-07", "2026-01-07", "2026-01-21"},
      {"weekly Wednesday, 3 periods missed", {"weekly", 2, 3, kSeries}, "2026-01-07", "2026-02-12", "2026-02-18"},
      {"weekly across the year end", {"weekly", 1, 3, kSeries}, "2025-12-31", "2025-12-31", "2026-01-07"},
      {"monthly 31st into a common February", {"monthly", 1, 31, kSeries}, "2026-01-31", "2026-01-31", "2026-02-28"},
      {"monthly 31st into a leap February", {"monthly", 1, 31, kSeries}, "2028-01-31", "2028-01-31", "2028-02-29"},
      {"monthly 31st back to a long month", {"monthly", 1, 31, kSeries}, "2026-02-28", "2026-02-28", "2026-03-31"},
      {"monthly 31st every 2 months", {"monthly", 2, 31, kSeries}, "2026-08-31", "2026-08-31", "2026-10-31"},
      {"monthly, 3 periods missed", {"monthly", 1, 15, kSeries}, "2026-01-15", "2026-04-20", "2026-05-15"},
      {"monthly across the year end", {"monthly", 1, 31, kSeries}, "2026-12-31", "2026-12-31", "2027-01-31"},
      {"daily across the year end", {"daily", 3, 0, kSeries}, "2026-12-30", "2026-12-30", "2027-01-02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_due(c.rule, c.due, c.completed_on), c.next);
  }
}

// The start date moves forward to the first day that fits the rule, and the interval plays no
// part: every second Wednesday from Monday 01-05 begins on 01-07, not a fortnight later.
TEST(Recurrence, FirstPeriodIsAlignedOnSave) {
  EXPECT_EQ(weekday_of("2026-01-07"), 3);  // a Wednesday
  EXPECT_EQ(align_first_due({"weekly", 2, 3, kSeries}, "2026-01-05"), "2026-01-07");
  EXPECT_EQ(align_first_due({"weekly", 1, 1, kSeries}, "2026-01-07"), "2026-01-12");
  // Day 31 is cut to the last day of February. In the next case day 5 has already passed on the
  // 10th, so the start moves to March.
  EXPECT_EQ(align_first_due({"monthly", 1, 31, kSeries}, "2026-02-10"), "2026-02-28");
  EXPECT_EQ(align_first_due({"monthly", 1, 5, kSeries}, "2026-02-10"), "2026-03-05");
  // A daily rule fits any day, so the date stays as it is.
  EXPECT_EQ(align_first_due({"daily", 4, 0, kSeries}, "2026-02-10"), "2026-02-10");
}

}  // namespace
}  // namespace mellora::todos
