#include "http/static_files.h"

#include "http/router.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <future>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <zlib.h>

namespace mellora::http {

namespace fs = std::filesystem;

std::string content_type_for(const fs::path& p) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".gz", "application/gzip"},
      {".sig", "text/plain; charset=utf-8"},
      {".minisig", "text/plain; charset=utf-8"},
  };
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::optional<fs::path> resolve_under(const fs::path& root, const std::string& url_path) {
  if (url_path.find('\\') != std::string::npos || url_path.find('\0') != std::string::npos) return std::nullopt;
  fs::path rel;
  for (const auto& seg : split_path(url_path)) {
    if (seg.empty()) continue;
    if (seg == "." || seg == "..") return std::nullopt;
    rel /= seg;
  }
  if (rel.empty()) return std::nullopt;
  std::error_code ec;
  fs::path canon_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path candidate = fs::canonical(canon_root / rel, ec);
  if (ec) return std::nullopt;
  // The resolved file (after symlinks) must still lie inside the root.
  auto [r, c] = std::mismatch(canon_root.begin(), canon_root.end(), candidate.begin(), candidate.end());
  if (r != canon_root.end()) return std::nullopt;
  if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
  return candidate;
}

bool is_compressible(const fs::path& p) {
  static const char* const kCompressible[] = {".html", ".js",  ".mjs", ".css", ".json", ".webmanifest", ".map",
                                              ".txt",  ".svg", ".ttf", ".otf", ".ico",  ".wasm",        ".xml"};
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(std::begin(kCompressible), std::end(kCompressible), ext) != std::end(kCompressible);
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The q-value of one Accept-Encoding element's parameters ("q=0.5"); 1 when
// absent, 0 when malformed (a value we cannot read grants nothing).
double q_value(std::string_view params) {
  while (!params.empty()) {
    auto semi = params.find(';');
    std::string_view param = trim(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view{} : params.substr(semi + 1);
    auto eq = param.find('=');
    if (eq == std::string_view::npos || !iequals(trim(param.substr(0, eq)), "q")) continue;
    std::string_view v = trim(param.substr(eq + 1));
    double q = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), q);
    if (ec != std::errc() || end != v.data() + v.size() || !(q >= 0 && q <= 1)) return 0;
    return q;
  }
  return 1;
}

}  // namespace

bool accepts_gzip(std::string_view header) {
  std::optional<double> gzip_q, any_q;
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view element = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    auto semi = element.find(';');
    std::string_view coding = trim(element.substr(0, semi));
    double q = semi == std::string_view::npos ? 1.0 : q_value(element.substr(semi + 1));
    // Listed twice: the most generous mention counts.
    auto note = [q](std::optional<double>& slot) { slot = std::max(slot.value_or(0.0), q); };
    if (iequals(coding, "gzip") || iequals(coding, "x-gzip"))
      note(gzip_q);
    else if (coding == "*")
      note(any_q);
  }
  if (gzip_q) return *gzip_q > 0;
  return any_q && *any_q > 0;
}

std::string gzip_compress(std::string_view data, int level) {
  z_stream zs{};
  // windowBits 15 + 16: gzip framing instead of zlib's.
  if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

namespace {

// Files below this size gain too little to be worth a compressed copy; files
// above the largest size are sent as they are rather than held in memory.
constexpr std::uintmax_t kMinCompressSize = 1024;
constexpr std::uintmax_t kMaxCompressSize = 16u * 1024 * 1024;
constexpr std::size_t kCacheBytes = 64u * 1024 * 1024;
constexpr std::size_t kCacheEntries = 4096;

using Bytes = std::shared_ptr<const std::string>;

// gzip copies of static files, one per file version (path, size, mtime),
// least recently used dropped first once the byte or entry budget is spent.
// A file is compressed by the first request that needs it; requests arriving
// meanwhile wait for that result instead of compressing again. A null result
// means "send the file as it is" (compression did not pay off, or the file
// changed or vanished while it was read).
class GzipCache {
 public:
  Bytes get(const fs::path& path, std::uintmax_t size, fs::file_time_type mtime) {
    std::promise<Bytes> promise;
    std::uint64_t id;
    {
      std::unique_lock lock(mu_);
      auto it = entries_.find(path.native());
      if (it != entries_.end()) {
        if (it->second.size == size && it->second.mtime == mtime) {
          lru_.splice(lru_.begin(), lru_, it->second.lru);
          auto result = it->second.result;
          lock.unlock();
          return result.get();
        }
        erase(it);  // an older version of the file
      }
      id = ++next_id_;
      lru_.push_front(path.native());
      entries_.emplace(path.native(), Entry{size, mtime, promise.get_future().share(), 0, id, lru_.begin()});
    }
    auto [result, keep] = compress_file(path, size, mtime);
    promise.set_value(result);
    std::lock_guard lock(mu_);
    auto it = entries_.find(path.native());
    if (it != entries_.end() && it->second.id == id) {
      if (!keep) {
        erase(it);  // read failed or the file changed: try again next time
      } else if (result) {
        it->second.bytes = result->size();
        total_ += result->size();
      }
    }
    while (!lru_.empty() && (total_ > kCacheBytes || entries_.size() > kCacheEntries))
      erase(entries_.find(lru_.back()));
    return result;
  }

 private:
  struct Entry {
    std::uintmax_t size;
    fs::file_time_type mtime;
    std::shared_future<Bytes> result;
    std::size_t bytes;  // counted against the budget once compressed
    std::uint64_t id;
    std::list<std::string>::iterator lru;
  };

  void erase(std::unordered_map<std::string, Entry>::iterator it) {
    total_ -= it->second.bytes;
    lru_.erase(it->second.lru);
    entries_.erase(it);
  }

  // The compressed bytes (null when they would not be smaller) and whether
  // that outcome belongs to the version (size, mtime) and may be kept.
  static std::pair<Bytes, bool> compress_file(const fs::path& path, std::uintmax_t size, fs::file_time_type mtime) {
    try {
      std::ifstream in(path, std::ios::binary);
      if (!in) return {nullptr, false};
      std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::error_code ec;
      // The bytes read must be the version the cache entry is keyed on.
      if (in.bad() || raw.size() != size || fs::file_size(path, ec) != size || ec ||
          fs::last_write_time(path, ec) != mtime || ec)
        return {nullptr, false};
      auto gz = std::make_shared<const std::string>(gzip_compress(raw, 9));
      if (gz->size() >= raw.size()) return {nullptr, true};
      return {std::move(gz), true};
    } catch (...) {
      return {nullptr, false};
    }
  }

  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> lru_;  // most recently used first
  std::size_t total_ = 0;
  std::uint64_t next_id_ = 0;
};

GzipCache& gzip_cache() {
  static GzipCache cache;
  return cache;
}

Response file_response(const fs::path& p, const std::string& cache_control) {
  Response r;
  r.status = 200;
  r.content_type = content_type_for(p);
  r.file = p;
  r.header("Cache-Control", cache_control);
  r.header("X-Content-Type-Options", "nosniff");
  return r;
}

// A client file: gzip-compressed when the file kind and the request allow it.
Response client_file_response(const fs::path& p, const std::string& cache_control, const Request& req) {
  Response r = file_response(p, cache_control);
  if (!is_compressible(p)) return r;
  // Caches must key on Accept-Encoding whichever form this answer takes.
  r.header("Vary", "Accept-Encoding");
  if (!accepts_gzip(req.header("accept-encoding").value_or(""))) return r;
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  if (ec || size < kMinCompressSize || size > kMaxCompressSize) return r;
  auto mtime = fs::last_write_time(p, ec);
  if (ec) return r;
  if (Bytes gz = gzip_cache().get(p, size, mtime)) {
    r.file.reset();
    r.shared_body = std::move(gz);
    r.header("Content-Encoding", "gzip");
  }
  return r;
}

Response text_response(unsigned status, const std::string& text) {
  Response r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = text;
  r.header("X-Content-Type-Options", "nosniff");
  return r;
}

const char* kNotBuiltPage = R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Mellora</title></head>
<body><h1>Mellora</h1><p>笔记服务已启动，但网页客户端尚未构建（未找到 index.html）。请先运行 make build。</p>
<p>The note service is running, but the web client has not been built yet.</p></body></html>
)";

// The policy of the pages this service serves: scripts, workers and the
// PDF viewer's WebAssembly only from this origin, no plugins, no <base>, no
// framing by other pages. Styles may be inline (the editor sets them);
// images, fonts and fetches may also use the blob: and data: addresses
// the client makes for attachments and the PDF viewer.
const char* kPageCsp =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
    "connect-src 'self' data: blob:; media-src 'self' data: blob:; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'; form-action 'self'";

Response with_page_policy(Response r) {
  if (r.content_type.rfind("text/html", 0) == 0) r.header("Content-Security-Policy", kPageCsp);
  return r;
}

Response serve_static_file(const Config& config, const Request& req) {
  if (req.method != "GET" && req.method != "HEAD") {
    Response r = text_response(405, "Method Not Allowed\n");
    r.header("Allow", "GET, HEAD");
    return r;
  }
  const std::string& path = req.path;
  if (path == "/downloads" || path.rfind("/downloads/", 0) == 0) {
    auto f = resolve_under(config.downloads_dir, path.substr(std::string("/downloads").size()));
    if (!f) return text_response(404, "Not Found\n");
    return file_response(*f, "no-cache");
  }
  if (auto f = resolve_under(config.static_dir, path)) {
    // Hashed bundles and the export font (its folder names the font version) never change.
    bool immutable = path.rfind("/assets/", 0) == 0 || path.rfind("/export-fonts/", 0) == 0;
    return client_file_response(*f, immutable ? "public, max-age=31536000, immutable" : "no-cache", req);
  }
  // Unknown asset files are real 404s; any other path is a client route.
  if (path.rfind("/assets/", 0) == 0) return text_response(404, "Not Found\n");
  if (auto index = resolve_under(config.static_dir, "/index.html"))
    return client_file_response(*index, "no-cache", req);
  Response r = text_response(503, kNotBuiltPage);
  r.content_type = "text/html; charset=utf-8";
  r.header("Cache-Control", "no-cache");
  return r;
}

}  // namespace

Response serve_static(const Config& config, const Request& req) {
  return with_page_policy(serve_static_file(config, req));
}

}  // namespace mellora::http
