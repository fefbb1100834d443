// The service's notion of "now". In test mode the time can be shifted by a
// number of seconds read from a file on every call, so black-box tests can
// let sessions and tokens expire without waiting.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace mellora {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // `offset_file`: when set, each now() reads a signed integer number of
  // seconds from that file (missing or unreadable file = 0) and adds it.
  explicit Clock(std::optional<std::string> offset_file = std::nullopt) : offset_file_(std::move(offset_file)) {}

  TimePoint now() const;

 private:
  std::optional<std::string> offset_file_;
};

// "2026-01-05T10:00:00.123Z" (UTC, millisecond precision). Such texts sort
// in time order, which the store relies on.
std::string iso_time(Clock::TimePoint t);
// Parses the form produced by iso_time; nullopt for anything else.
std::optional<Clock::TimePoint> parse_iso_time(const std::string& s);
// The UTC calendar date "YYYY-MM-DD" of `t`, shifted by `days`.
std::string utc_date(Clock::TimePoint t, int days = 0);

}  // namespace mellora
