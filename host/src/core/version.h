// Semantic versions ("0.1.22", "1.0.0-beta.2", a leading "v" tolerated,
// build metadata after "+" ignored) and their precedence.
#pragma once

#include "core/result.h"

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

  std::string ToString() const;
};

Result<Version> ParseVersion(std::string_view text);

// Precedence by semantic-versioning rules: a pre-release ranks below its
// release; numeric identifiers compare as numbers and below alphanumeric ones.
std::strong_ordering CompareVersions(const Version& a, const Version& b);

// True when `offered` ranks above `running`; false when either is not a version.
bool IsNewerVersion(std::string_view offered, std::string_view running);

}  // namespace mellora::host
