/*
 * Answers GET and HEAD requests from two directory trees, the downloads directory and the web
 * client's static directory. The request path picks the tree, resolve_under turns the rest into a
 * real file inside it or nothing, and the response gets a content type and cache policy to match.
 * Client paths that resolve to nothing fall back to index.html, so the order of the checks in
 * serve_static decides the outcome. Nothing mutable is shared between calls.
 */
#include "http/static_files.h"

#include "http/router.h"

#include <algorithm>
#include <map>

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
  // Only the last suffix counts: "app.tar.GZ" gives ".GZ", lowercased to ".gz" to match the
  // table's keys, hence application/gzip.
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::optional<fs::path> resolve_under(const fs::path& root, const std::string& url_path) {
  if (url_path.find('\\') != std::string::npos || url_path.find('\0') != std::string::npos)
    return std::nullopt;
  fs::path rel;
  for (const auto& seg : split_path(url_path)) {
    if (seg.empty()) continue;
    if (seg == "." || seg == "..") return std::nullopt;
    rel /= seg;
  }
  // "/" leaves no segments, so the root itself never resolves and serve_static goes on to
  // index.html.
  if (rel.empty()) return std::nullopt;
  std::error_code ec;
  fs::path canon_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // canonical needs an existing path, so a missing file ends here as nullopt, and symlinks are
  // resolved before the containment check.
  fs::path candidate = fs::canonical(canon_root / rel, ec);
  if (ec) return std::nullopt;
  // The resolved file (after symlinks) must still lie inside the root.
  auto [r, c] = std::mismatch(canon_root.begin(), canon_root.end(), candidate.begin(), candidate.end());
  // Whole path components are compared, not characters: with root /srv/www, /srv/www2/a differs at
  // "www2" and is refused.
  if (r != canon_root.end()) return std::nullopt;
  if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
  return candidate;
}

namespace {

Response file_response(const fs::path& p, const std::string& cache_control) {
  Response r;
  r.status = 200;
  r.content_type = content_type_for(p);
  r.file = p;
  r.header("Cache-Control", cache_control);
  r.header("X-Content-Type-Options", "nosniff");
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

}  // namespace

Response serve_static(const Config& config, const Request& req) {
  if (req.method != "GET" && req.method != "HEAD") {
    Response r = text_response(405, "Method Not Allowed\n");
    r.header("Allow", "GET, HEAD");
    return r;
  }
  const std::string& path = req.path;
  // The slash in the prefix keeps a path like /downloads-old out of this branch.
  if (path == "/downloads" || path.rfind("/downloads/", 0) == 0) {
    // "/downloads/a.zip" is looked up as "/a.zip"; a miss is a 404 and never reaches the
    // index.html fallback.
    auto f = resolve_under(config.downloads_dir, path.substr(std::string("/downloads").size()));
    if (!f) return text_response(404, "Not Found\n");
    return file_response(*f, "no-cache");
  }
  if (auto f = resolve_under(config.static_dir, path)) {
    // A year of caching is only right while a changed file under /assets/ also gets a new name.
    bool hashed = path.rfind("/assets/", 0) == 0;
    return file_response(*f, hashed ? "public, max-age=31536000, immutable" : "no-cache");
  }
  // Unknown asset files are real 404s; any other path is a client route.
  if (path.rfind("/assets/", 0) == 0) return text_response(404, "Not Found\n");
  if (auto index = resolve_under(config.static_dir, "/index.html"))
    return file_response(*index, "no-cache");
  Response r = text_response(503, kNotBuiltPage);
  // Replaces the text/plain set by text_response; with nosniff, browsers would otherwise show the
  // markup as text.
  r.content_type = "text/html; charset=utf-8";
  r.header("Cache-Control", "no-cache");
  return r;
}

}  // namespace mellora::http
