/*
 * Checks the attachment name helpers as plain functions from input to output: cleaning an uploaded
 * file's name, decoding a percent-encoded one, matching types to extensions, building a
 * Content-Disposition value and recognising UUIDs. The last test reads note text and expects the
 * ids of the attachments it links to. The longer tests walk a table and print the failing input,
 * so a new rule is usually one more row. The tests share no state and may run in any order.
 */
#include "attachments/attachment_names.h"

#include "attachments/attachment_refs.h"

#include <gtest/gtest.h>

namespace mellora::attachments {
namespace {

struct NameCase {
  const char* input;
  std::string expected;
};

TEST(AttachmentNames, CleanFileName) {
  const std::string long_base(300, 'a');
  // Directories are cut at either kind of slash, control characters and the U+202E direction
  // override vanish without a replacement, and dots and spaces go from both ends. A name with
  // nothing left becomes attachment.bin.
  const NameCase cases[] = {
      {"report.pdf", "report.pdf"},
      {"docs/2026/plan.txt", "plan.txt"},
      {"C:\\Users\\me\\plan.txt", "plan.txt"},
      {"re\x01po\x1frt\x7f.pdf", "report.pdf"},
      {"invoice\u202egpj.exe", "invoicegpj.exe"},
      {"a\xc2\x85"
       "b.txt",
       "ab.txt"},  // U+0085, a C1 control
      {"  ..secret.txt. . ", "secret.txt"},
      {" . .. . ", "attachment.bin"},
      {"", "attachment.bin"},
      {"\u3000报告.docx\u3000", "报告.docx"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.input), c.expected) << c.input;

  // The limit is 255 characters and the base gives way, not the extension: 251 letters plus the 4
  // of ".pdf".
  EXPECT_EQ(clean_file_name(long_base + ".pdf"), std::string(251, 'a') + ".pdf");
  EXPECT_EQ(clean_file_name(long_base), std::string(255, 'a'));
  std::string emoji;
  for (int i = 0; i < 300; ++i) emoji += "\xF0\x9F\x98\x80";
  std::string cleaned = clean_file_name(emoji + ".txt");
  // Characters are counted, not bytes: 251 emoji of four bytes plus ".txt" make 1008 bytes.
  EXPECT_EQ(cleaned.size(), 251u * 4 + 4);
}

TEST(AttachmentNames, DecodeHeaderName) {
  EXPECT_EQ(decode_header_name("%E6%8A%A5%E5%91%8A.PDF"), std::optional<std::string>("报告.PDF"));
  // A plus sign stays as it is; only form encoding reads it as a space.
  EXPECT_EQ(decode_header_name("a+b.txt"), std::optional<std::string>("a+b.txt"));
  EXPECT_EQ(decode_header_name("%E6%8A"), std::nullopt);      // cut UTF-8
  EXPECT_EQ(decode_header_name("%C0%AF.txt"), std::nullopt);  // overlong "/"
  EXPECT_EQ(decode_header_name("%ED%A0%80"), std::nullopt);   // surrogate
  EXPECT_EQ(decode_header_name("%zz"), std::nullopt);
}

TEST(AttachmentNames, TypesAndExtensions) {
  EXPECT_EQ(file_extension("报告.PDF"), "pdf");
  // A leading dot marks a hidden file, not the start of an extension.
  EXPECT_EQ(file_extension(".bashrc"), "");
  EXPECT_EQ(normalize_type(" Image/PNG ; charset=x"), "image/png");
  EXPECT_EQ(normalize_type("text/html<script>"), "");
  EXPECT_EQ(normalize_type("png"), "");

  struct Fit {
    const char* extension;
    const char* type;
    bool fits;
  };
  // The generic octet-stream type fits a known extension such as pdf, but does not let the unknown
  // xyz through.
  const Fit fits[] = {
      {"pdf", "application/pdf", true}, {"pdf", "application/octet-stream", true},
      {"md", "text/plain", true},       {"jpg", "image/pjpeg", true},
      {"zip", "multipart/x-zip", true}, {"rtf", "text/rtf", true},
      {"jpg", "image/png", false},      {"png", "image/pjpeg", false},
      {"csv", "text/plain", false},     {"xyz", "application/octet-stream", false},
  };
  for (const auto& f : fits)
    EXPECT_EQ(type_fits_extension(f.extension, f.type), f.fits) << f.extension << " " << f.type;

  for (const char* safe :
       {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp", "application/pdf", "text/plain"})
    EXPECT_TRUE(is_inline_safe_type(safe)) << safe;
  for (const char* risky : {"text/html", "image/svg+xml", "application/xml", "text/xml", "application/javascript",
                            "text/javascript", "application/xhtml+xml", "application/octet-stream", "text/markdown"})
    EXPECT_FALSE(is_inline_safe_type(risky)) << risky;
}

TEST(AttachmentNames, ContentDisposition) {
  // The plain filename is an ASCII fallback with one underscore per character, not per byte;
  // filename* carries the real name as percent-encoded UTF-8.
  EXPECT_EQ(content_disposition("报告.pdf", true),
            "inline; filename=\"__.pdf\"; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf");
  // A double quote would end the quoted string, so the fallback replaces it, while a semicolon may
  // stay inside the quotes.
  EXPECT_EQ(content_disposition("a \"b\";c.html", false),
            "attachment; filename=\"a _b_;c.html\"; filename*=UTF-8''a%20%22b%22%3Bc.html");
}

TEST(AttachmentNames, Uuid) {
  EXPECT_TRUE(is_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_TRUE(is_uuid("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  // Still 36 characters long, but the first hyphen sits one place late, so length alone is not
  // enough.
  EXPECT_FALSE(is_uuid("0f8fad5bd-9cb-469f-a165-70867728950e"));
  EXPECT_FALSE(is_uuid("0f8fad5b-d9cb-469f-a165-70867728950"));
  EXPECT_FALSE(is_uuid("../../../../etc/passwd-aaaaaaaaaaaaaaaa"));
}

TEST(ReferencedAttachmentIds, OnePassFindsEveryAddress) {
  const std::string a = "0b1e6f3a-8c2d-4e5f-9a0b-1c2d3e4f5a6b";
  const std::string b = "7d8e9f0a-1b2c-4d3e-8f4a-5b6c7d8e9f0a";
  const std::string a_upper = "0B1E6F3A-8C2D-4E5F-9A0B-1C2D3E4F5A6B";
  // Ids come back in lower case and once each, however the address is written. In the
  // doubled-prefix row the first prefix is a false start, and the scan must still find the address
  // that begins right after it.
  struct Case {
    std::string body;
    std::vector<std::string> ids;
  } cases[] = {
      {"![x](/api/attachments/" + a + ")", {a}},
      {"[f](/API/Attachments/" + a_upper + ") and ![y](/api/attachments/" + b + " \"t\")", {a, b}},
      {"/api/attachments/" + a + " /api/attachments/" + a, {a}},
      {"https://host/api/attachments/" + b + "?download=1", {b}},
      {"/api/attachments/not-a-uuid-but-36-characters-long-xx", {}},
      {"/api/attachments/" + a.substr(0, 20), {}},
      {"/api/attachments/", {}},
      {"//api/attachments//api/attachments/" + a, {a}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(referenced_attachment_ids(c.body), c.ids) << c.body;
}

}  // namespace
}  // namespace mellora::attachments
