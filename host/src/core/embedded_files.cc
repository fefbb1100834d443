/*
 * Answers page requests from a table of Brotli-compressed files held in memory. serve_embedded
 * turns the request path into a table key, looks it up, decompresses the entry and picks a content
 * type from the extension. Failures become 404 or 500 responses, so the caller always has
 * something to send.
 */
#include "core/embedded_files.h"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <cctype>
#include <utility>

namespace mellora::host {

// The binary search needs the table sorted by path in byte order; an unsorted table would make
// existing files seem absent. The result points into the table and lives as long as its storage.
const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> table, std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

Result<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  // Holds the buffer's capacity going in and the number of bytes written coming out. Data longer
  // than the recorded size fails to decode, and shorter data is caught by the comparison below.
  std::size_t decoded = out.size();
  const auto result =
      BrotliDecoderDecompress(file.compressed_size, file.data, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
    return Status::Internal("embedded file " + std::string(file.path) + " is corrupt");
  }
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  // The size must match the number of rows, since spare entries would have an empty suffix and
  // type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes = {{
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ttc", "font/collection"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "application/xml"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // Only the last extension counts, in lower case: "/app.js.MAP" is looked up as ".map".
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, type] : kTypes) {
    if (suffix == ext) return type;
  }
  return "application/octet-stream";
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two digits must follow the percent sign, so "%4" at the end is refused. "%2F" gives 2 * 16 +
    // 15 = 47, a slash.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

ServedFile not_found_file() { return ServedFile{404, "text/plain; charset=utf-8", "not found", std::nullopt}; }

}  // namespace

ServedFile serve_embedded(std::span<const EmbeddedFile> table, std::string_view request_path, std::string_view csp) {
  // The query is cut off before decoding, so an encoded "%3F" remains part of the file name.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  auto path = percent_decode(request_path);
  if (!path) return not_found_file();
  if (path->empty() || *path == "/") *path = "/index.html";
  // Table keys are looked up with a leading slash. Indexing is valid because the line above has
  // replaced an empty path.
  if ((*path)[0] != '/') path->insert(0, "/");
  const EmbeddedFile* file = find_embedded_file(table, *path);
  if (!file) return not_found_file();
  auto body = decompress(*file);
  if (!body) return ServedFile{500, "text/plain; charset=utf-8", body.status().message(), std::nullopt};
  ServedFile served;
  served.content_type = std::string(mime_type_for(*path));
  served.body = std::move(body).value();
  // Compares only the start, because the HTML type also carries a charset.
  if (served.content_type.rfind("text/html", 0) == 0) served.content_security_policy = std::string(csp);
  return served;
}

}  // namespace mellora::host
