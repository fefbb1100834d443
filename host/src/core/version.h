// Semantic versions ("0.1.22", "1.0.0-beta.2", a leading "v" tolerated,
// build metadata after "+" ignored) and their precedence.
#pragma once

#include "core/status.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mellora::host {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers

  std::string to_string() const;
};

Result<Version> parse_version(std::string_view text);

// Precedence by semantic-versioning rules: a pre-release ranks below its
// release; numeric identifiers compare as numbers and below alphanumeric ones.
std::strong_ordering compare_versions(const Version& a, const Version& b);

// True when `offered` ranks above `running`; false when either is not a version.
bool is_newer_version(std::string_view offered, std::string_view running);

}  // namespace mellora::host
