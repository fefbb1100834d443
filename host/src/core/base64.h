// Strict standard base64 (RFC 4648 section 4: A-Z a-z 0-9 + /, "=" padding
// required, no whitespace, unused trailing bits must be zero).
#pragma once

#include "core/status.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mellora::host {

// On failure the error text describes the first fault, for example
// "Invalid symbol 33, offset 3." (the byte value and its offset),
// "Invalid input length.", "Invalid padding." or
// "Invalid last symbol 66, offset 2.".
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

std::string encode_base64(const std::uint8_t* data, std::size_t size);
inline std::string encode_base64(std::string_view bytes) {
  return encode_base64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace mellora::host
