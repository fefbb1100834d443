/*
 * Checks small helpers with fixed inputs: counting, cutting, trimming and validating text, telling
 * a ticked box from a real edit, making tokens and password hashes, and converting times. Most
 * tests are tables or single calls that share no state. The crypto tests call init_crypto first
 * and stop if it fails.
 */
#include "core/text.h"

#include "core/clock.h"
#include "core/crypto.h"
#include "notes/note_text.h"

#include <gtest/gtest.h>

namespace mellora {
namespace {

TEST(Text, Utf8LengthAndPrefix) {
  EXPECT_EQ(utf8_length("abc"), 3u);
  // Counts characters, not bytes: this text takes 7 bytes, 3 for each Chinese character and 1 for
  // x. The prefix below likewise cuts between characters and never inside one.
  EXPECT_EQ(utf8_length("买菜x"), 3u);
  EXPECT_EQ(utf8_prefix("买菜x", 2), "买菜");
  EXPECT_EQ(utf8_prefix("ab", 5), "ab");
}

TEST(Text, TrimsUnicodeSpace) {
  EXPECT_EQ(trim("  a b \n"), "a b");
  // The ideographic space and the no-break space are trimmed as well, which a byte-wise isspace
  // would miss.
  EXPECT_EQ(trim("\u3000标题\u00a0"), "标题");
  EXPECT_EQ(trim("   "), "");
}

TEST(Text, ValidUtf8) {
  // Some refused cases are cut short or stray bytes, while others have the right number of bytes
  // and are still forbidden by UTF-8, so checking sequence lengths alone is not enough.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {{"", true},
               {"abc", true},
               {"会议 Café", true},
               {"\xF0\x9F\x98\x80", true},
               {"\xFF", false},
               {"\xC0\xAF", false},
               {"\xED\xA0\x80", false},
               {"\xE4\xBD", false},
               {"\xF4\x90\x80\x80", false},
               {"a\x80z", false}};
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.ok) << c.text;
}

TEST(Text, ValidDates) {
  // The form must be exactly YYYY-MM-DD and the day must exist: 29 February passes in 2024, a leap
  // year, and fails in 2025. Year 0000 is refused too.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"2026-01-05", true},  {"2024-02-29", true},  {"2025-02-29", false},
               {"2026-13-01", false}, {"2026-1-5", false},   {"20260105", false},
               {"0000-01-01", false}, {"2026-04-31", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_valid_date(c.text), c.ok) << c.text;
}

// True needs at least one box to change state and everything else to stay equal, line count
// included. The box has to follow a list marker, bulleted or numbered, possibly indented or
// quoted.
TEST(CheckboxOnly, Table) {
  struct Case {
    const char* before;
    const char* after;
    bool want;
  } cases[] = {
      {"- [ ] a\n- [ ] b", "- [x] a\n- [ ] b", true},
      {"- [x] a", "- [ ] a", true},
      {"  * [X] nested", "  * [ ] nested", true},
      {"1. [ ] first", "1. [x] first", true},
      {"> - [ ] quoted", "> - [x] quoted", true},
      {"- [ ] a", "- [ ] a", false},                // no change at all
      {"- [ ] a", "- [x] b", false},                // text changed too
      {"- [ ] a", "- [x] a\nmore", false},          // line added
      {"[ ] not a task", "[x] not a task", false},  // no list marker
      {"text [ ] here", "text [x] here", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_checkbox_only_change(c.before, c.after), c.want) << c.before << " -> " << c.after;
}

TEST(Crypto, TokensAndHashes) {
  ASSERT_TRUE(init_crypto());
  auto t = random_token();
  // 32 bytes are 256 bits; at 6 bits a character, base64 without padding needs 43 characters.
  EXPECT_EQ(t.size(), 43u);
  EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_NE(t, random_token());
  // SHA-256 of "abc" (FIPS 180-2 test vector).
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto u = random_uuid();
  EXPECT_EQ(u.size(), 36u);
  // Index 14 is the first character of the third group, after 8 + 1 + 4 + 1 characters, where a
  // UUID keeps its version.
  EXPECT_EQ(u[14], '4');
}

TEST(Crypto, PasswordHashRoundTrip) {
  ASSERT_TRUE(init_crypto());
  auto h = PasswordHasher::fast_for_tests();
  auto stored = h.hash("correct horse battery");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(h.verify(stored, "correct horse battery"));
  EXPECT_FALSE(h.verify(stored, "correct horse batterY"));
  // An empty stored hash is a failed check, not an error.
  EXPECT_FALSE(h.verify("", "x"));
}

TEST(Crypto, ProductionCostMeetsMinimum) {
  ASSERT_TRUE(init_crypto());
  auto stored = PasswordHasher::production().hash("x");
  // $argon2id$v=19$m=<KiB>,t=<passes>,p=1$...
  int m = 0, t = 0;
  ASSERT_EQ(std::sscanf(stored.c_str(), "$argon2id$v=19$m=%d,t=%d", &m, &t), 2) << stored;
  // The memory figure is in KiB, so the lower bound is 19456, or 19 MiB.
  EXPECT_GE(m, 19 * 1024);
  EXPECT_GE(t, 2);
}

TEST(Clock, IsoRoundTripAndOffsetFile) {
  auto t = parse_iso_time("2026-01-05T10:00:00.123Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(iso_time(*t), "2026-01-05T10:00:00.123Z");
  // The second argument shifts by days: 5 January minus 5 crosses the year end to 31 December.
  EXPECT_EQ(utc_date(*t, -5), "2025-12-31");
  EXPECT_FALSE(parse_iso_time("2026-01-05"));

  std::string file = ::testing::TempDir() + "/clock_offset";
  FILE* f = std::fopen(file.c_str(), "w");
  // The file holds the offset in seconds; 86400 is one day, hence the 24 hours expected below.
  std::fputs("86400\n", f);
  std::fclose(f);
  Clock shifted(file), plain;
  auto diff = std::chrono::duration_cast<std::chrono::hours>(shifted.now() - plain.now()).count();
  EXPECT_EQ(diff, 24);
  // The same Clock object must return to real time once the file is gone, so the offset cannot be
  // fixed at construction.
  std::remove(file.c_str());
  EXPECT_LT(std::chrono::abs(shifted.now() - plain.now()), std::chrono::seconds(5));
}

}  // namespace
}  // namespace mellora
