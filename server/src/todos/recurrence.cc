/*
 * Turns calendar dates into day numbers and back, and steps a recurrence rule through them. Daily
 * and weekly rules are plain arithmetic on day numbers, while monthly rules count months through
 * month_day(). next_due() first runs the date through align_first_due(), so both agree on where a
 * series starts. Dates must be valid already: split() reads fixed positions and checks nothing.
 */
#include "todos/recurrence.h"

#include "core/text.h"

#include <cstdio>

namespace mellora::todos {

namespace {

// Howard Hinnant's civil-date algorithms.
long days_from_civil(long y, unsigned m, unsigned d) {
  // January and February count as months of the year before, which puts the leap day at the end of
  // the counted year.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void civil_from_days(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

std::string make_date(int y, int m, int d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// Day `day` (clamped to the month's last day) of the month `months` after
// year y, month m.
std::string month_day(int y, int m, long months, int day) {
  // Months are counted from year 0, so a change of year needs no special case: 2024-01 plus 1
  // month with day 31 gives index 24289, month 2 of 2024, clamped to 29.
  long idx = static_cast<long>(y) * 12 + (m - 1) + months;
  int ny = static_cast<int>(idx / 12), nm = static_cast<int>(idx % 12) + 1;
  int dim = days_in_month(ny, nm);
  return make_date(ny, nm, day < dim ? day : dim);
}

void split(const std::string& date, int& y, int& m, int& d) {
  y = std::stoi(date.substr(0, 4));
  m = std::stoi(date.substr(5, 2));
  d = std::stoi(date.substr(8, 2));
}

}  // namespace

long days_from_date(const std::string& date) {
  int y, m, d;
  split(date, y, m, d);
  return days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

std::string date_from_days(long days) {
  int y, m, d;
  civil_from_days(days, y, m, d);
  return make_date(y, m, d);
}

int weekday_of(const std::string& date) {
  long z = days_from_date(date);  // 1970-01-01 was a Thursday (4)
  long w = (z + 3) % 7;
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

std::string align_first_due(const Recurrence& r, const std::string& saved_due) {
  if (r.frequency == "weekly") {
    int shift = (r.anchor - weekday_of(saved_due) + 7) % 7;
    return date_from_days(days_from_date(saved_due) + shift);
  }
  if (r.frequency == "monthly") {
    int y, m, d;
    split(saved_due, y, m, d);
    std::string same = month_day(y, m, 0, r.anchor);
    return same >= saved_due ? same : month_day(y, m, 1, r.anchor);
  }
  return saved_due;
}

std::string next_due(const Recurrence& r, const std::string& due, const std::string& completed_on) {
  std::string first = align_first_due(r, due);
  long done = days_from_date(completed_on);
  if (r.frequency == "monthly") {
    int y, m, d;
    split(first, y, m, d);
    for (long k = 1;; ++k) {
      // Counted from the first period with the rule's own day, so a short month doesn't shorten
      // later ones: 31 January, 29 February, 31 March. The interval must be at least 1 for the
      // loop to advance.
      std::string next = month_day(y, m, k * r.interval, r.anchor);
      if (days_from_date(next) > done) return next;
    }
  }
  long step = r.frequency == "weekly" ? 7L * r.interval : r.interval;
  long start = days_from_date(first);
  long next = start + step;
  // Jumps over the missed periods at once: with step 3, next 13 and done 20 it adds (7 / 3 + 1) *
  // 3 = 9 and gives 22.
  if (next <= done) next += ((done - next) / step + 1) * step;
  return date_from_days(next);
}

}  // namespace mellora::todos
