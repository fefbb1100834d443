// The front-end files compiled into the program, brotli-compressed, in a
// table sorted by absolute path ("/index.html", "/assets/app.js", ...).
// The table is generated at build time from the client build output.
#pragma once

#include "core/status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mellora::host {

struct EmbeddedFile {
  std::string_view path;
  const std::uint8_t* data;  // brotli stream; static storage
  std::size_t compressed_size;
  std::size_t size;  // decompressed size
};

// Defined by the generated table.
std::span<const EmbeddedFile> embedded_files();
// The note service origin the embedded client was built for (its
// API_BASE_URL). The client calls no other, so the host accepts no other.
std::string_view embedded_service_origin();

// Binary search in a table sorted by path; nullptr when absent.
const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> table, std::string_view path);

Result<std::string> decompress(const EmbeddedFile& file);

// Content type by extension; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

struct ServedFile {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // set on HTML only
};

// Answers a request path of the host's origin: "/" means "/index.html";
// percent-escapes are decoded; a path that is not in the table is 404.
ServedFile serve_embedded(std::span<const EmbeddedFile> table, std::string_view request_path, std::string_view csp);

}  // namespace mellora::host
