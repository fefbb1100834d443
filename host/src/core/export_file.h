// The `export_note_file` command's checks and its file write.
#pragma once

#include "core/status.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mellora::host {

inline constexpr std::size_t kExportPayloadLimit = 33'554'432;  // 32 MiB, decoded bytes

struct ExportRequest {
  std::string default_filename;  // as given, not trimmed
  std::vector<std::uint8_t> contents;
};

// Checks in this order, before any dialog opens:
//   1. filename empty after trimming white space -> "export filename is empty"
//   2. base64 decoding -> "export payload is not valid base64: <description>"
//   3. zero bytes -> "export payload is empty";
//      more than 32 MiB -> "export payload exceeds 32 MiB limit"
Result<ExportRequest> validate_export_request(std::string_view default_filename, std::string_view contents_base64);

// Creates the file, or empties it when it exists, and writes all bytes.
// Failure: "could not write export file: <system error>".
Status write_export_file(const std::filesystem::path& path, std::span<const std::uint8_t> contents);

// Trims Unicode white space (UTF-8) from both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace mellora::host
