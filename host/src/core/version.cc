/*
 * Parses version text into numbers and pre-release identifiers, and ranks two parsed versions.
 * parse_version cuts the text with split and checks the pieces with parse_number and all_digits;
 * compare_versions relies on the form that leaves behind. is_newer_version joins both steps and
 * treats a parse failure as "not newer".
 */
#include "core/version.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace mellora::host {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  // Refusing leading zeros leaves each number one spelling: "0" passes, "01" and "" do not.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars reports a value too large for 64 bits through ec, so such a version is refused, not
  // wrapped.
  return ec == std::errc() && ptr == s.data() + s.size();
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto pos = s.find(sep, start);
    // Empty pieces are kept: "1..2" gives "1", "", "2", and empty text gives one empty piece. The
    // callers reject these. The views point into the caller's text.
    parts.push_back(s.substr(start, pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

}  // namespace

std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) out += (i == 0 ? "-" : ".") + prerelease[i];
  return out;
}

Result<Version> parse_version(std::string_view text) {
  const std::string original(text);
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Build metadata goes first because it may hold hyphens: "1.0.0+a-b" has no pre-release.
  text = text.substr(0, text.find('+'));
  const auto dash = text.find('-');
  const std::string_view core = text.substr(0, dash);
  const auto numbers = split(core, '.');
  Version v;
  if (numbers.size() != 3 || !parse_number(numbers[0], v.major) || !parse_number(numbers[1], v.minor) ||
      !parse_number(numbers[2], v.patch)) {
    return Status::Invalid("invalid version \"" + original + "\"");
  }
  if (dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      const bool valid =
          !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
      // An all-digit identifier with a leading zero is refused, so "1.0.0-01" fails while
      // "1.0.0-0a" is accepted. compare_versions needs this for its length comparison.
      if (!valid || (all_digits(id) && id.size() > 1 && id[0] == '0')) {
        return Status::Invalid("invalid version \"" + original + "\"");
      }
      v.prerelease.emplace_back(id);
    }
  }
  return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() && b.prerelease.empty()) return std::strong_ordering::equal;
  if (a.prerelease.empty()) return std::strong_ordering::greater;
  if (b.prerelease.empty()) return std::strong_ordering::less;
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // The longer digit string is the larger number, so "9" ranks below "10" although it sorts
      // after it as text. Without conversion, identifiers beyond 64 bits compare correctly too.
      if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so the longer list ranks higher: "1.0.0-beta" is below
  // "1.0.0-beta.2".
  return a.prerelease.size() <=> b.prerelease.size();
}

bool is_newer_version(std::string_view offered, std::string_view running) {
  auto a = parse_version(offered);
  auto b = parse_version(running);
  return a && b && compare_versions(a.value(), b.value()) == std::strong_ordering::greater;
}

}  // namespace mellora::host
