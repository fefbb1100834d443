/*
 * Feeds JSON text to parse_update_manifest and looks up entries with select_platform. Parsing
 * settles whether the manifest is well formed, including its platform entries; selecting then
 * settles whether it offers anything for one platform. Accepted manifests are checked field by
 * field, refused ones by their exact message.
 */
#include "core/update_manifest.h"

#include <gtest/gtest.h>

namespace mellora::host {
namespace {

TEST(UpdateManifest, ParsesTheFields) {
  auto manifest = parse_update_manifest(R"({
    "version": "0.1.23",
    "notes": "修复了若干问题",
    "pub_date": "2026-01-05T08:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://updates.example.com/mellora-0.1.23", "signature": "c2ln"},
      "windows-x86_64-nsis": {"url": "https://updates.example.com/setup.exe", "signature": "c2ln"}
    }
  })");
  ASSERT_TRUE(manifest.ok()) << manifest.status().message();
  EXPECT_EQ(manifest.value().version, "0.1.23");
  EXPECT_EQ(manifest.value().notes, "修复了若干问题");
  EXPECT_EQ(manifest.value().pub_date, "2026-01-05T08:00:00Z");
  auto linux = select_platform(manifest.value(), "linux-x86_64");
  ASSERT_TRUE(linux.ok());
  EXPECT_EQ(linux.value().url, "https://updates.example.com/mellora-0.1.23");
  // No entry has exactly this name, so windows-x86_64-nsis answers for it. The name asked for
  // carries no package kind, and the manifest's does.
  auto windows = select_platform(manifest.value(), "windows-x86_64");  // by package kind suffix
  ASSERT_TRUE(windows.ok());
  EXPECT_EQ(windows.value().url, "https://updates.example.com/setup.exe");
}

TEST(UpdateManifest, OptionalFieldsDefaultToEmpty) {
  // Platforms must be present but may be empty. Such a manifest parses, and the lack of an entry
  // shows up only when a platform is selected.
  auto manifest = parse_update_manifest(R"({"version":"1.0.0","platforms":{}})");
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(manifest.value().notes, "");
  EXPECT_EQ(manifest.value().pub_date, "");
  auto missing = select_platform(manifest.value(), "linux-x86_64");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().message(), "update manifest has no entry for platform linux-x86_64");
}

TEST(UpdateManifest, RefusesMalformedManifests) {
  // The rows follow the manifest from the outside in: syntax, outer type, version, platforms, then
  // a single entry. A version of the wrong type counts as missing, while a string that is not a
  // version gets its own message quoting it. A platform entry that is a plain string gets the same
  // message as one without a signature. Entries are checked during parsing, so a bad one refuses
  // the manifest before any platform is chosen.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"", "update manifest is not valid JSON"},
      {"{", "update manifest is not valid JSON"},
      {"[]", "update manifest is not a JSON object"},
      {R"({"platforms":{}})", "update manifest has no version"},
      {R"({"version":1,"platforms":{}})", "update manifest has no version"},
      {R"({"version":"latest","platforms":{}})", "update manifest has an invalid version \"latest\""},
      {R"({"version":"1.0.0"})", "update manifest has no platforms"},
      {R"({"version":"1.0.0","platforms":[]})", "update manifest has no platforms"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x/y"}}})",
       "update manifest platform \"linux-x86_64\" needs a url and a signature"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":"https://x/y"}})",
       "update manifest platform \"linux-x86_64\" needs a url and a signature"},
  };
  for (const auto& c : cases) {
    auto manifest = parse_update_manifest(c.json);
    ASSERT_FALSE(manifest.ok()) << c.json;
    EXPECT_EQ(manifest.status().message(), c.message) << c.json;
  }
}

}  // namespace
}  // namespace mellora::host
