/*
 * Checks an export request and writes its bytes to disk, as two separate steps. The check rejects
 * a blank name, decodes the base64 payload and bounds its size, and hands back an owned request.
 * The write then takes a path and those bytes and reports the first system error it meets.
 */
#include "core/export_file.h"

#include "core/base64.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mellora::host {
namespace {

// Length of the UTF-8 encoded white-space character at the start of `s`, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
  if (s.size() >= 2 && b0 == 0xc2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == 0x85 || b1 == 0xa0) return 2;  // U+0085, U+00A0
  }
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xe2 && b1 == 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) {
      return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;  // U+205F
    if (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of the white-space character ending `s`, or 0.
std::size_t trailing_space(std::string_view s) {
  // Tries the shortest tail first and accepts it only if one white-space character fills it
  // exactly. For "a" followed by U+00A0 (61 c2 a0), the tail a0 gives 0 and the tail c2 a0 gives
  // 2, so 2 is returned.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const std::string_view tail = s.substr(s.size() - len);
    if (leading_space(tail) == len) return len;
  }
  return 0;
}

}  // namespace

// The result is a view into the caller's bytes; text that is all white space ends up empty in the
// first loop.
std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

Result<ExportRequest> validate_export_request(std::string_view default_filename, std::string_view contents_base64) {
  if (trim_white_space(default_filename).empty()) return Status::Invalid("export filename is empty");
  auto decoded = decode_base64(contents_base64);
  if (!decoded) return Status::Invalid("export payload is not valid base64: " + decoded.status().message());
  if (decoded.value().empty()) return Status::Invalid("export payload is empty");
  // The limit is inclusive: a payload of exactly 33,554,432 decoded bytes passes.
  if (decoded.value().size() > kExportPayloadLimit) return Status::Invalid("export payload exceeds 32 MiB limit");
  return ExportRequest{std::string(default_filename), std::move(decoded).value()};
}

Status write_export_file(const std::filesystem::path& path, std::span<const std::uint8_t> contents) {
  auto failure = [] { return Status::Internal("could not write export file: " + std::string(std::strerror(errno))); };
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return failure();
  if (!contents.empty() && std::fwrite(contents.data(), 1, contents.size(), file) != contents.size()) {
    // The message is built before fclose, which may overwrite errno.
    auto error = failure();
    std::fclose(file);
    return error;
  }
  if (std::fflush(file) != 0) {
    auto error = failure();
    std::fclose(file);
    return error;
  }
  // Closing can still report a write error, so its result counts as part of the write.
  if (std::fclose(file) != 0) return failure();
  return Status::Ok();
}

}  // namespace mellora::host
