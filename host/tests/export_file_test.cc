/*
 * Tests the two steps of an export. validate_export_request checks the filename, decodes the
 * base64 payload and enforces the size limit, returning the name and bytes; write_export_file then
 * puts bytes at a path. The validation tests fix the exact error texts and the order of the
 * checks, and the write tests use a real temporary directory.
 */
#include "core/export_file.h"

#include "core/base64.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mellora::host {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string base64_of_size(std::size_t size) { return encode_base64(std::string(size, 'x')); }

TEST(ExportValidation, FailureTextsInCheckOrder) {
  // aGVsbG8= is "hello". Offsets count from zero, so in abc! the symbol 33 is the exclamation mark
  // at 3. aGVs=G8= blames the G at 5 that follows the early padding, not the padding itself. In
  // aGVsbG9= the last group carries 18 bits for 16 bits of data; 9 stands for 61, binary 111101,
  // whose two spare low bits are not zero, whereas 8 stands for 60 and passes.
  struct Case {
    std::string filename;
    std::string payload;
    std::string message;
  } cases[] = {
      {"   ", "aGVsbG8=", "export filename is empty"},
      {"", "aGVsbG8=", "export filename is empty"},
      {"\t\n ", "aGVsbG8=", "export filename is empty"},
      {"\xE3\x80\x80\xC2\xA0", "aGVsbG8=", "export filename is empty"},  // ideographic and no-break space
      // The filename is checked before the payload.
      {"   ", "not base64!", "export filename is empty"},
      {"a.md", "", "export payload is empty"},
      {"a.md", "abc!", "export payload is not valid base64: Invalid symbol 33, offset 3."},
      {"a.md", "aGVsbG8", "export payload is not valid base64: Invalid input length."},
      {"a.md", "aGVsbG8 ", "export payload is not valid base64: Invalid symbol 32, offset 7."},
      {"a.md", "aGVs=G8=", "export payload is not valid base64: Invalid symbol 71, offset 5."},
      {"a.md", "aGVsbG9=", "export payload is not valid base64: Invalid last symbol 57, offset 6."},
      {"a.md", "aGVsbG8-", "export payload is not valid base64: Invalid symbol 45, offset 7."},
      {"a.md", "====", "export payload is not valid base64: Invalid padding."},
  };
  for (const auto& c : cases) {
    auto result = validate_export_request(c.filename, c.payload);
    ASSERT_FALSE(result.ok()) << c.filename << " / " << c.payload;
    EXPECT_EQ(result.status().message(), c.message) << c.filename << " / " << c.payload;
  }
}

TEST(ExportValidation, LimitAppliesToDecodedBytes) {
  // A payload of exactly the limit is still accepted. Base64 turns 3 bytes into 4 characters, so a
  // check on the text's length would wrongly refuse it.
  const std::string exact = base64_of_size(kExportPayloadLimit);
  ASSERT_GT(exact.size(), kExportPayloadLimit);  // the text itself is longer than the limit
  auto ok = validate_export_request("big.pdf", exact);
  ASSERT_TRUE(ok.ok()) << ok.status().message();
  EXPECT_EQ(ok.value().contents.size(), kExportPayloadLimit);

  // At 32 MiB, both payloads encode to 44739244 characters: 33554432 bytes need padding to fill
  // the last group and 33554433 fill it exactly. Text length cannot tell them apart, so the
  // decoded bytes must be counted.
  auto over = validate_export_request("big.pdf", base64_of_size(kExportPayloadLimit + 1));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.status().message(), "export payload exceeds 32 MiB limit");
}

TEST(ExportValidation, KeepsTheFilenameAsGiven) {
  auto result = validate_export_request("  笔记 2026-01-05.md ", "aGVsbG8=");
  ASSERT_TRUE(result.ok());
  // Blanks count when deciding whether a name is empty, but are not trimmed from a name that is
  // accepted.
  EXPECT_EQ(result.value().default_filename, "  笔记 2026-01-05.md ");
  EXPECT_EQ(std::string(result.value().contents.begin(), result.value().contents.end()), "hello");
}

TEST(ExportWrite, ReplacesAnExistingFileEntirely) {
  TempDir dir;
  const auto path = dir / "note.md";
  // The old content is longer than the new, so a write that did not truncate would leave a tail of
  // it behind.
  write_file(path, std::string(4096, 'o'));
  const std::string data = "new";
  ASSERT_TRUE(write_export_file(path, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}).ok());
  EXPECT_EQ(read_file(path), "new");
}

TEST(ExportWrite, ReportsTheSystemError) {
  TempDir dir;
  const std::string data = "x";
  // The parent directory does not exist and is not created; the system's own reason must reach the
  // message.
  auto status =
      write_export_file(dir / "missing" / "note.md", {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "could not write export file: No such file or directory");
}

}  // namespace
}  // namespace mellora::host
