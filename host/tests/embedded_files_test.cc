/*
 * Checks the table of compressed files built into the program and the code that serves from it.
 * The first test walks the real generated table; the serving test builds a small one with Fixture,
 * whose add compresses and stores a file and whose build turns the stored data into sorted
 * entries. serve_embedded then maps a request path to a status, type, optional policy and body.
 * Corrupt data and the choice of type by extension are tested apart from any table.
 */
#include "core/embedded_files.h"

#include <algorithm>
#include <brotli/encode.h>
#include <deque>
#include <gtest/gtest.h>

namespace mellora::host {
namespace {

// A small table built in the test, in the generator's format.
struct Fixture {
  std::vector<std::string> blobs;
  std::vector<EmbeddedFile> table;

  // Stores the compressed bytes, path and original size at the same index of three containers,
  // which build later joins.
  void add(std::string_view path, const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    // Goes in as the buffer's capacity and comes out as the number of bytes written, to which the
    // buffer is then cut.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    blobs.push_back(std::move(out));
    paths.emplace_back(path);
    sizes.push_back(data.size());
  }
  // Call once, after the last add. The entries point into blobs, and a later add could move those
  // strings; a second call would append the entries again. The returned span views table, so the
  // fixture must outlive it.
  std::span<const EmbeddedFile> build() {
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      table.push_back({paths[i], reinterpret_cast<const std::uint8_t*>(blobs[i].data()), blobs[i].size(), sizes[i]});
    }
    // Gives the path order that the generated table is also required to have. Sorting moves whole
    // entries, so each path keeps its data and sizes.
    std::sort(table.begin(), table.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return table;
  }
  // A deque, since appending to it leaves references to earlier elements valid.
  std::deque<std::string> paths;
  std::vector<std::size_t> sizes;
};

TEST(EmbeddedFiles, GeneratedTableIsSortedAndHasTheStartPage) {
  const auto files = embedded_files();
  ASSERT_FALSE(files.empty());
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(), [](auto& a, auto& b) { return a.path < b.path; }));
  const EmbeddedFile* index = find_embedded_file(files, "/index.html");
  ASSERT_NE(index, nullptr);
  auto html = decompress(*index);
  ASSERT_TRUE(html.ok());
  // The size in an entry is that of the decompressed data, not of the stored bytes.
  EXPECT_EQ(html.value().size(), index->size);
  EXPECT_NE(html.value().find("<html"), std::string::npos);
  for (const auto& file : files) {
    EXPECT_EQ(file.path.front(), '/');
    auto data = decompress(file);
    EXPECT_TRUE(data.ok()) << file.path;
  }
}

TEST(EmbeddedFiles, ServesByPathWithTypeAndPolicy) {
  Fixture f;
  f.add("/index.html", "<!doctype html><html></html>");
  f.add("/assets/app-1.js", "console.log(1)");
  f.add("/assets/style.css", "body{}");
  // 70000 equal bytes compress to very little, so the body must grow far beyond its stored size;
  // the last check of this test confirms the full length.
  f.add("/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf", std::string(70000, 'F'));
  f.add("/manifest.webmanifest", "{}");
  f.add("/文件 名.txt", "x");
  const auto table = f.build();

  // Empty and "/" both mean the start page, and a query is ignored. Escapes are decoded before the
  // lookup: %2e becomes a dot, and the %E6... row becomes the Chinese name with its space. Dot
  // segments are not resolved, so /assets/../index.html is a 404 although /index.html exists, and
  // so are broken escapes such as %zz and %4.
  struct Case {
    const char* path;
    int status;
    const char* type;
    bool csp;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8", true},
      {"", 200, "text/html; charset=utf-8", true},
      {"/index.html", 200, "text/html; charset=utf-8", true},
      {"/index.html?x=1", 200, "text/html; charset=utf-8", true},
      {"/assets/app-1.js", 200, "text/javascript; charset=utf-8", false},
      {"/assets/style.css", 200, "text/css; charset=utf-8", false},
      {"/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf", 200, "font/otf", false},
      {"/manifest.webmanifest", 200, "application/manifest+json", false},
      {"/%E6%96%87%E4%BB%B6%20%E5%90%8D.txt", 200, "text/plain; charset=utf-8", false},
      {"/index%2ehtml", 200, "text/html; charset=utf-8", true},
      {"/missing.js", 404, "text/plain; charset=utf-8", false},
      {"/assets/../index.html", 404, "text/plain; charset=utf-8", false},
      {"/%zz", 404, "text/plain; charset=utf-8", false},
      {"/%4", 404, "text/plain; charset=utf-8", false},
  };
  for (const auto& c : cases) {
    auto served = serve_embedded(table, c.path, "default-src 'self'");
    EXPECT_EQ(served.status, c.status) << c.path;
    EXPECT_EQ(served.content_type, c.type) << c.path;
    // The policy goes out with HTML pages and is absent for scripts, styles, fonts and 404
    // answers.
    EXPECT_EQ(served.content_security_policy.has_value(), c.csp) << c.path;
    if (c.csp) {
      EXPECT_EQ(*served.content_security_policy, "default-src 'self'");
    }
  }
  EXPECT_EQ(serve_embedded(table, "/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf", "").body.size(), 70000u);
}

TEST(EmbeddedFiles, CorruptDataIsAnErrorNotACrash) {
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0x00};
  // Four stored bytes that claim to expand to ten.
  EmbeddedFile file{"/x.js", garbage, sizeof garbage, 10};
  EXPECT_FALSE(decompress(file).ok());
}

TEST(EmbeddedFiles, MimeTypes) {
  // Extensions are matched without regard to case.
  EXPECT_EQ(mime_type_for("/a/b.SVG"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("/sw.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/icon.png"), "image/png");
  EXPECT_EQ(mime_type_for("/NOTICE"), "application/octet-stream");
  // The dot belongs to the directory, so the file has no extension and gets the fallback type.
  EXPECT_EQ(mime_type_for("/dir.v2/file"), "application/octet-stream");
}

}  // namespace
}  // namespace mellora::host
