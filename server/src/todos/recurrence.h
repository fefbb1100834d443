// Due dates of recurring todos, on calendar dates ("YYYY-MM-DD").
//
//   daily,   every N days:             due, due + N, due + 2N, ...
//   weekly,  weekday W, every N weeks: the first period is the first W on or
//            after the saved date, then every 7N days;
//   monthly, day D, every N months:    the first period is day D of the saved
//            date's month (the next month when that day has passed), then
//            every N months; a month shorter than D runs on its last day.
// Completing a period moves the series to its next period that lies after
// the day of completion, so a late completion skips the missed periods.
#pragma once

#include "todos/todo_syntax.h"

#include <string>

namespace mellora::todos {

// Days since 1970-01-01 of a valid date, and back.
long days_from_date(const std::string& date);
std::string date_from_days(long days);
// 1 = Monday ... 7 = Sunday.
int weekday_of(const std::string& date);

// The first period on or after `saved_due` for the rule.
std::string align_first_due(const Recurrence& r, const std::string& saved_due);

// The due date after completing the period due `due` on `completed_on`.
std::string next_due(const Recurrence& r, const std::string& due, const std::string& completed_on);

}  // namespace mellora::todos
