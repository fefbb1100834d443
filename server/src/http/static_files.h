// Serves the built web client and the /downloads/ directory.
#pragma once

#include "config.h"
#include "http/message.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace mellora::http {

// The regular file for `url_path` (already percent-decoded) inside `root`,
// or nullopt when the path is unsafe (".." or "." segments, backslashes,
// NUL, a symlink leading outside `root`) or names no regular file.
std::optional<std::filesystem::path> resolve_under(const std::filesystem::path& root, const std::string& url_path);

// Answers GET/HEAD for any non-/api path: files of the downloads directory
// under /downloads/, files of the static directory (hashed files under
// /assets/ cached for a year, everything else revalidated), and index.html
// for any other path so the client's routing works.
//
// Text-like client files (see is_compressible) are answered gzip-compressed
// when the request's Accept-Encoding allows it; each file version (path,
// size, modification time) is compressed once and kept in a bounded memory
// cache. Downloads are always sent byte for byte.
Response serve_static(const Config& config, const Request& req);

std::string content_type_for(const std::filesystem::path& p);

// Whether files of this kind shrink under gzip (scripts, styles, markup,
// JSON, SVG, plain text, uncompressed fonts); false for images, WOFF/WOFF2,
// PDF, archives and anything unknown.
bool is_compressible(const std::filesystem::path& p);

// Whether an Accept-Encoding header value allows a gzip answer: "gzip" (or
// "x-gzip") with a non-zero q-value, or else "*" with a non-zero q-value.
// A missing header allows nothing.
bool accepts_gzip(std::string_view accept_encoding);

// gzip-compresses `data` (RFC 1952 framing). Throws std::runtime_error when
// zlib fails.
std::string gzip_compress(std::string_view data, int level = 9);

}  // namespace mellora::http
