// The inline todo tags inside a task item's text, as the service reads and
// rewrites them:
//   @due(YYYY-MM-DD) or @due(YYYY-MM-DDTHH:MM)
//   @repeat(freq,interval,anchor,series)  freq daily|weekly|monthly,
//       interval 1-99, anchor 0 (daily) / weekday 1-7 / day of month 1-31,
//       series 32 hex digits
//   @memo64(payload)   base64url (no padding) of UTF-8 text
//   !p1                pinned
// A tag counts only as a whole white-space separated word whose contents are
// valid; anything else (say @due(2026-02-30)) stays plain text. Rewrites touch
// only the words they change, so the rest of a line stays byte-identical.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mellora::todos {

struct Recurrence {
  std::string frequency;  // "daily", "weekly", "monthly"
  int interval = 1;       // 1-99
  int anchor = 0;         // 0 / weekday 1-7 / day of month 1-31
  std::string series;     // 32 lower-case hex digits
};

struct TaskTags {
  std::optional<std::string> due_date;   // first valid @due
  std::optional<std::string> due_time;   // HH:MM, only with due_date
  std::optional<Recurrence> recurrence;  // first valid @repeat (with a due date only)
  bool pinned = false;                   // a !p1 word
  // The content without the @due, @repeat and !p1 words (memo tags kept),
  // white space around the removed words dropped, ends trimmed.
  std::string text;
  // `text` without valid memo tags: what similarity matching compares.
  std::string plain;
};

TaskTags parse_tags(std::string_view content);

// Validity of single parts, shared by the schedule call.
bool valid_time(std::string_view hhmm);
bool valid_series(std::string_view s);
std::optional<Recurrence> parse_repeat_args(std::string_view args);

// Memo tags: base64url without padding of UTF-8 text.
std::string memo_tag(std::string_view memo);
// The memo of the last valid memo tag in `content`; nullopt when none.
std::optional<std::string> read_memo(std::string_view content);

// Replaces the first valid @due word by one for `date` (and `time`); appends
// one when there is none.
std::string set_due_word(std::string_view content, const std::string& date, const std::optional<std::string>& time);
// Adds (" !p1" at the end) or removes the pin word.
std::string set_pin_word(std::string_view content, bool pinned);

struct Schedule {
  std::optional<std::string> due_date;
  std::optional<std::string> due_time;
  std::optional<Recurrence> recurrence;
  std::string memo;  // empty: no memo
};
// Removes every valid @due, @repeat, memo and !p1 word, then appends, in
// this order, the due, repeat and memo tags of `s` and the pin word (kept
// when the content had one).
std::string apply_schedule(std::string_view content, const Schedule& s);

// 32 random lower-case hex digits, for a new recurrence series.
std::string new_series_id();

}  // namespace mellora::todos
