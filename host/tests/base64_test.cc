/*
 * Checks that the base64 encoder and decoder undo each other, match fixed vectors, and that the
 * decoder accepts only canonical text.
 */
#include "core/base64.h"

#include <gtest/gtest.h>
#include <random>

namespace mellora::host {
namespace {

TEST(Base64, RoundTripsEveryLengthRemainder) {
  // The fixed seed makes a failing length repeatable.
  std::mt19937 rng(7);
  for (std::size_t size = 0; size < 70; ++size) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    auto decoded = decode_base64(encode_base64(bytes));
    ASSERT_TRUE(decoded.ok()) << size;
    EXPECT_EQ(std::string(decoded.value().begin(), decoded.value().end()), bytes);
  }
}

// "+/+/" covers the two non-alphanumeric symbols, values 62 and 63.
TEST(Base64, KnownVectors) {
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {{"", ""},        {"Zg==", "f"},        {"Zm8=", "fo"},
               {"Zm9v", "foo"}, {"Zm9vYg==", "foob"}, {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& c : cases) {
    auto decoded = decode_base64(c.text);
    ASSERT_TRUE(decoded.ok()) << c.text;
    EXPECT_EQ(std::string(decoded.value().begin(), decoded.value().end()), c.bytes);
    EXPECT_EQ(encode_base64(c.bytes), c.text);
  }
}

// Covers missing or surplus padding, text after padding, a newline and the URL-safe alphabet.
// "Zh==" is refused because "h" is 33, binary 100001, and its low four bits belong to no byte.
TEST(Base64, RejectsNonCanonicalText) {
  for (const char* text : {"Zg", "Zg=", "Zh==", "Zm9=", "Zg===", "Z===", "Zg==Zg==", "Zm9v\n", "-_8="}) {
    EXPECT_FALSE(decode_base64(text).ok()) << text;
  }
}

}  // namespace
}  // namespace mellora::host
