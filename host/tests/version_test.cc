/*
 * Pins down how version texts are ordered and parsed: a table of offered and running pairs goes
 * through is_newer_version(), and parse_version() is checked on one bad and one good text.
 */
#include "core/version.h"

#include <gtest/gtest.h>

namespace mellora::host {
namespace {

// Equal versions expect false, and so does offered text that is not a version, so malformed input
// reads as "not newer" rather than as an error.
TEST(Version, NewerFollowsSemanticVersionPrecedence) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  } cases[] = {
      {"0.1.23", "0.1.22", true},
      {"0.1.22", "0.1.22", false},
      {"0.1.21", "0.1.22", false},
      {"0.1.100", "0.1.99", true},  // numeric, not text, order
      {"0.2.0", "0.1.99", true},
      {"1.0.0", "0.99.99", true},
      {"v0.1.23", "0.1.22", true},
      {"0.1.23+build.5", "0.1.23", false},  // build metadata does not count
      {"0.1.23-beta.1", "0.1.22", true},
      {"0.1.23-beta.1", "0.1.23", false},  // a pre-release is below its release
      {"0.1.23", "0.1.23-beta.1", true},
      {"0.1.23-beta.2", "0.1.23-beta.1", true},
      {"0.1.23-beta.10", "0.1.23-beta.2", true},
      {"0.1.23-beta", "0.1.23-alpha", true},
      {"0.1.23-alpha.1", "0.1.23-alpha", true},
      {"0.1.23-alpha", "0.1.23-1", true},  // alphanumeric above numeric
      {"garbage", "0.1.22", false},
      {"0.1", "0.1.22", false},
      {"0.1.022", "0.1.21", false},  // leading zero: not a version
      {"", "0.1.22", false},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ carries on after a mismatch, so one run reports each failing row by its pair.
    EXPECT_EQ(is_newer_version(c.offered, c.running), c.newer) << c.offered << " vs " << c.running;
  }
}

TEST(Version, ParseErrorsNameTheText) {
  auto bad = parse_version("1.2.x");
  // ASSERT stops the test here, before status() is read from a result that holds a value.
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().message(), "invalid version \"1.2.x\"");
  auto good = parse_version("v1.2.3-rc.1+abc");
  ASSERT_TRUE(good.ok());
  // The leading "v" and the build part "+abc" are dropped; the pre-release "rc.1" stays.
  EXPECT_EQ(good.value().to_string(), "1.2.3-rc.1");
}

}  // namespace
}  // namespace mellora::host
