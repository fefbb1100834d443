// The real binary serving a temporary client build and downloads directory:
// gzip negotiation, what is never compressed, and the cache headers.
#include "service_fixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace mellora::testing {
namespace {

namespace fs = std::filesystem;

// Checks what the server sends for static files against the files on disk, byte for byte. One
// server process is started for the whole suite over a temporary client build and downloads
// directory, so the tests share both and one that changes a common file has to put it back.
// Requests go through get, which decides whether an Accept-Encoding header is sent. Compressed
// answers then pass through gunzipped, which checks the headers and has the body unpacked here, so
// compression counts as correct when the original text comes out again.
std::string inflate_gzip(const std::string& gz) {
  z_stream zs{};
  // In zlib, 15 is the largest window and adding 16 accepts the gzip format alone, so a body in
  // plain zlib or raw deflate format fails.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[16384];
  int rc;
  // Each pass fills at most one buffer and Z_OK means there is more to do. A file of 200 KiB takes
  // 13 passes of 16 KiB, the last one half full. Input that is cut short ends the loop with an
  // error code, not Z_STREAM_END.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  // Both conditions are needed: the first rejects a truncated stream, the second rejects extra
  // bytes after its end.
  bool complete = rc == Z_STREAM_END && zs.avail_in == 0;
  // Freed before the throw below, so a bad body does not leak the decoder's memory.
  inflateEnd(&zs);
  if (!complete) throw std::runtime_error("not one complete gzip stream");
  return out;
}

// Text that compresses well but is not a trivial repetition.
std::string script_text(std::size_t size, int seed) {
  std::string s;
  // For seed 2 the first line is "export function f2(a) { return a * 2; }" and the next uses f9
  // and 33. The same arguments give the same text. The loop runs past the size and the resize cuts
  // it to exactly that many bytes.
  for (int i = 0; s.size() < size; ++i)
    s += "export function f" + std::to_string(i * 7 + seed) + "(a) { return a * " +
         std::to_string((i * 31 + seed) % 97) + "; }\n";
  s.resize(size);
  return s;
}

class StaticServing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps parallel runs apart, and the removal clears what an earlier run with
    // the same id may have left.
    root_ = fs::path(::testing::TempDir()) / ("mellora_static_http_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "dist/assets");
    fs::create_directories(root_ / "downloads");
    fs::create_directories(root_ / "dist/export-fonts/Sans2.004");
    write("dist/index.html", "<!doctype html><title>Mellora</title>" + script_text(3000, 1));
    write("dist/assets/app-abc123.js", script_text(200 * 1024, 2));
    write("dist/assets/app-abc123.css", script_text(8 * 1024, 3));
    write("dist/assets/font-abc123.ttf", std::string(6000, '\0'));
    write("dist/assets/logo-abc123.png", std::string(6000, '\0'));  // compressible bytes, still never
    write("dist/assets/font-abc123.woff2", std::string(6000, 'a'));
    // Five bytes of a type that is otherwise compressed, so its size is the reason it goes out
    // raw.
    write("dist/tiny.txt", "hello");
    write("dist/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf", std::string(6000, 'F'));
    write("downloads/latest.json", "{\"notes\": \"" + script_text(6000, 4) + "\"}");
    write("downloads/Mellora-setup.js", script_text(6000, 5));
    // Created after the files are written, so the server finds both directories filled when it
    // starts.
    service_ =
        new Service({"--static-dir", (root_ / "dist").string(), "--downloads-dir", (root_ / "downloads").string()});
    service_->start();
  }
  static void TearDownTestSuite() {
    delete service_;
    fs::remove_all(root_);
  }
  static void write(const std::string& rel, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before the next line runs. Binary mode keeps them unaltered.
    std::ofstream(root_ / rel, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read(const std::string& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static HttpResult get(const std::string& target, const std::string& accept_encoding,
                        const std::string& method = "GET") {
    // Every call has a client of its own, which lets the threads of the last test call this at the
    // same time.
    Client c(*service_);
    std::map<std::string, std::string> headers;
    // An empty argument means that no header is sent at all, which is not the same as sending an
    // empty one.
    if (!accept_encoding.empty()) headers["Accept-Encoding"] = accept_encoding;
    return c.request(method, target, std::nullopt, headers);
  }
  static std::string header(const HttpResult& r, const std::string& name) {
    // A missing header reads as "", so comparing with "" is how the tests state that a header is
    // absent. The lookup is exact and the names are given in lower case.
    auto it = r.headers.find(name);
    return it == r.headers.end() ? "" : it->second;
  }
  // Checks a gzip answer and returns the inflated body.
  static std::string gunzipped(const HttpResult& r, const std::string& context) {
    EXPECT_EQ(r.status, 200) << context;
    EXPECT_EQ(header(r, "content-encoding"), "gzip") << context;
    EXPECT_EQ(header(r, "vary"), "Accept-Encoding") << context;
    EXPECT_EQ(header(r, "content-length"), std::to_string(r.body.size())) << context;
    // Turning the exception into a recorded failure matters for the threaded test, where an
    // exception leaving a thread would end the whole process. The empty result then fails the
    // caller's comparison too.
    try {
      return inflate_gzip(r.body);
    } catch (const std::exception& e) {
      ADD_FAILURE() << context << ": " << e.what();
      return "";
    }
  }

  static fs::path root_;
  static Service* service_;
};

fs::path StaticServing::root_;
Service* StaticServing::service_ = nullptr;

TEST_F(StaticServing, GzipWhenAcceptEncodingAllowsIt) {
  const std::string raw = read("dist/assets/app-abc123.js");
  // Covers a capitalised name, the x-gzip alias, the wildcard, and weights down to 0.001 with
  // stray blanks and a capital Q. Where gzip is listed twice, with 0 and with 1, the accepting
  // entry counts.
  for (const char* ae : {"gzip", "gzip, deflate, br", "br;q=1.0, gzip;q=0.8", "GZip", "*", "identity, *;q=0.5",
                         "x-gzip", "gzip;q=0, gzip;q=1", "deflate,gzip ; Q=0.001"}) {
    HttpResult r = get("/assets/app-abc123.js", ae);
    EXPECT_EQ(gunzipped(r, ae), raw) << ae;
    // The body must be under a third of the 204800 bytes, that is 68266, so a gzip wrapper around
    // uncompressed data would not pass.
    EXPECT_LT(r.body.size(), raw.size() / 3) << ae;
    EXPECT_EQ(header(r, "content-type"), "text/javascript; charset=utf-8") << ae;
    EXPECT_EQ(header(r, "cache-control"), "public, max-age=31536000, immutable") << ae;
  }
  EXPECT_EQ(gunzipped(get("/assets/app-abc123.css", "gzip"), "css"), read("dist/assets/app-abc123.css"));
  EXPECT_EQ(gunzipped(get("/assets/font-abc123.ttf", "gzip"), "ttf"), read("dist/assets/font-abc123.ttf"));
}

TEST_F(StaticServing, RawBytesWhenGzipIsNotAccepted) {
  const std::string raw = read("dist/assets/app-abc123.js");
  // A weight of 0 refuses gzip even when a wildcard would allow it. Weights that are not numbers
  // or lie above 1 do not count as acceptance, and "gzipx" must not match by its beginning.
  for (const char* ae : {"", "identity", "gzip;q=0", "gzip; q=0.000, deflate", "*;q=0", "gzip;q=0, *", "br",
                         "gzip;q=high", "gzip;q=2", "gzipx"}) {
    HttpResult r = get("/assets/app-abc123.js", ae);
    EXPECT_EQ(r.status, 200) << ae;
    EXPECT_EQ(header(r, "content-encoding"), "") << ae;
    // Needed on the raw answer as well: without it a shared cache could hand the raw body to
    // clients that accept gzip, or the other way round.
    EXPECT_EQ(header(r, "vary"), "Accept-Encoding") << ae;
    EXPECT_TRUE(r.body == raw) << ae;
  }
}

TEST_F(StaticServing, NeverCompressesImagesWoff2TinyFilesOrDownloads) {
  // The vary column separates two reasons for raw bytes. Images, woff2 and downloads never have a
  // second form and send no Vary, while the tiny text file is of a type that may be compressed and
  // does send it.
  struct Case {
    std::string target, file, vary;
  } cases[] = {
      {"/assets/logo-abc123.png", "dist/assets/logo-abc123.png", ""},
      {"/assets/font-abc123.woff2", "dist/assets/font-abc123.woff2", ""},
      {"/tiny.txt", "dist/tiny.txt", "Accept-Encoding"},
      // Installers and manifests stay byte-exact for their signatures.
      {"/downloads/latest.json", "downloads/latest.json", ""},
      {"/downloads/Mellora-setup.js", "downloads/Mellora-setup.js", ""},
  };
  for (const auto& c : cases) {
    HttpResult r = get(c.target, "gzip, deflate, br");
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(header(r, "content-encoding"), "") << c.target;
    EXPECT_EQ(header(r, "vary"), c.vary) << c.target;
    EXPECT_TRUE(r.body == read(c.file)) << c.target;
  }
  EXPECT_EQ(header(get("/downloads/latest.json", "gzip"), "cache-control"), "no-cache");
}

TEST_F(StaticServing, ExportFontIsCachedForLong) {
  // Its folder names the font version: a new font comes under a new address.
  HttpResult r = get("/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "content-type"), "font/otf");
  EXPECT_EQ(header(r, "cache-control"), "public, max-age=31536000, immutable");
  EXPECT_TRUE(r.body == read("dist/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf"));
  // An ordinary file from the same build must be revalidated, so the long lifetime belongs to the
  // font folder and not to everything served.
  EXPECT_EQ(header(get("/tiny.txt", ""), "cache-control"), "no-cache");
}

TEST_F(StaticServing, IndexAndClientRoutesAreCompressedAndRevalidated) {
  const std::string index = read("dist/index.html");
  // Addresses that match no file, such as a calendar day, answer with the index page so that the
  // client can route them itself. They are revalidated because their names stay the same when the
  // content changes.
  for (const char* target : {"/", "/index.html", "/calendar/2026-01-05", "/settings?tab=1"}) {
    HttpResult r = get(target, "gzip");
    EXPECT_EQ(gunzipped(r, target), index) << target;
    EXPECT_EQ(header(r, "cache-control"), "no-cache") << target;
    EXPECT_EQ(header(r, "content-type"), "text/html; charset=utf-8") << target;
  }
  // A missing file under assets is a real 404. Answering with the index page there would give a
  // script request HTML.
  EXPECT_EQ(get("/assets/missing-abc.js", "gzip").status, 404);
  EXPECT_EQ(get("/../secret", "gzip").body.find("secret"), std::string::npos);
}

TEST_F(StaticServing, HeadAnnouncesTheLengthOfTheChosenEncoding) {
  HttpResult full = get("/assets/app-abc123.js", "gzip");
  HttpResult head = get("/assets/app-abc123.js", "gzip", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(header(head, "content-encoding"), "gzip");
  // A HEAD has no body to measure, so its length is compared with the compressed body of the GET
  // before it.
  EXPECT_EQ(header(head, "content-length"), std::to_string(full.body.size()));
  HttpResult raw_head = get("/assets/app-abc123.js", "identity", "HEAD");
  EXPECT_EQ(header(raw_head, "content-encoding"), "");
  EXPECT_EQ(header(raw_head, "content-length"), std::to_string(read("dist/assets/app-abc123.js").size()));
}

TEST_F(StaticServing, ARewrittenFileIsServedInItsNewVersion) {
  write("dist/assets/late-abc123.js", script_text(50 * 1024, 6));
  // Several clients ask for a file nobody has asked for yet, at once.
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes to its own element without a lock and no
  // element moves. The join comes before the comparison, which reads them all.
  std::vector<std::string> bodies(6);
  for (std::size_t i = 0; i < bodies.size(); ++i)
    threads.emplace_back([&, i] { bodies[i] = gunzipped(get("/assets/late-abc123.js", "gzip"), "first"); });
  for (auto& t : threads) t.join();
  for (const auto& b : bodies) EXPECT_TRUE(b == read("dist/assets/late-abc123.js"));

  const std::string before = read("dist/index.html");
  // This first request makes the server deal with the old content, so anything it keeps from it
  // would show up as a stale answer after the rewrite.
  ASSERT_EQ(gunzipped(get("/", "gzip"), "before"), before);
  // Same size, new content: only the modification time tells the versions apart.
  std::string after = before;
  after.replace(after.size() - 20, 20, std::string(20, 'z'));
  auto mtime = fs::last_write_time(root_ / "dist/index.html");
  write("dist/index.html", after);
  // Two writes in quick succession can get the same time on a coarse clock. Setting the time two
  // seconds past the old one guarantees a difference even if it is compared in whole seconds.
  fs::last_write_time(root_ / "dist/index.html", mtime + std::chrono::seconds(2));
  EXPECT_EQ(gunzipped(get("/", "gzip"), "after"), after);
  write("dist/index.html", before);
}

}  // namespace
}  // namespace mellora::testing
