/*
 * Reads the wall clock and converts time points to and from UTC text. Clock::now() applies the
 * optional file offset. iso_time() and parse_iso_time() are inverses at millisecond precision, so
 * anything finer is lost on a round trip.
 */
#include "core/clock.h"

#include <cstdio>
#include <ctime>
#include <fstream>

namespace mellora {

Clock::TimePoint Clock::now() const {
  auto t = std::chrono::system_clock::now();
  if (offset_file_) {
    std::ifstream in(*offset_file_);
    long long seconds = 0;
    // A failed open or read leaves `t` unshifted.
    if (in >> seconds) t += std::chrono::seconds(seconds);
  }
  return t;
}

std::string iso_time(Clock::TimePoint t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  int frac = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so times before 1970 borrow a second: -1 ms gives frac 999 and
  // secs -1, printed as 23:59:59.999.
  if (frac < 0) {
    frac += 1000;
    secs -= 1;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  return buf;
}

std::optional<Clock::TimePoint> parse_iso_time(const std::string& s) {
  int y, mo, d, h, mi, sec, ms = 0;
  char z = 0;
  // All eight conversions must succeed, the last being the letter Z.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &sec, &ms, &z) != 8 || z != 'Z')
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  std::time_t secs = timegm(&tm);
  return Clock::TimePoint(std::chrono::seconds(secs)) + std::chrono::milliseconds(ms);
}

std::string utc_date(Clock::TimePoint t, int days) {
  // UTC days are 24 hours here, so 2026-01-31 with `days` 1 gives 2026-02-01.
  t += std::chrono::hours(24 * days);
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

}  // namespace mellora
