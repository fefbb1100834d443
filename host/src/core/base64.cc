/*
 * Converts between bytes and base64 text through one alphabet and a reverse table derived from it
 * at compile time. Decoding validates all symbols and the padding before it produces any byte,
 * then handles full groups of four and last the padded group. Empty input gives empty output in
 * both directions.
 */
#include "core/base64.h"

#include <array>

namespace mellora::host {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

// Maps a byte to its 6-bit value. Bytes outside the alphabet, '=' among them, keep kInvalid, which
// no real value (0 to 63) can equal.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = make_decode_table();

Status invalid_symbol(std::size_t offset, unsigned char byte) {
  return Status::Invalid("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t pad_start = text.find('=');
  if (pad_start == std::string_view::npos) pad_start = n;
  for (std::size_t i = 0; i < pad_start; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (kDecode[byte] == kInvalid) return invalid_symbol(i, byte);
  }
  // After the first '=' only more '=' may follow: "QQ=A" fails with symbol 65 at offset 3.
  for (std::size_t i = pad_start; i < n; ++i) {
    if (text[i] != '=') return invalid_symbol(i, static_cast<unsigned char>(text[i]));
  }
  const std::size_t padding = n - pad_start;
  if (n % 4 != 0) return Status::Invalid(padding > 0 ? "Invalid padding." : "Invalid input length.");
  // Rejects "A===", whose single symbol carries too few bits for a byte. From here on a padded
  // group has two or three symbols.
  if (padding > 2) return Status::Invalid("Invalid padding.");

  std::vector<std::uint8_t> out;
  out.reserve(n / 4 * 3);
  std::size_t i = 0;
  // Stops before a padded group, leaving i at its first symbol. "TWFu" gives the values 19, 22, 5
  // and 46, joined to 0x4D616E, the bytes of "Man".
  for (; i + 4 <= pad_start; i += 4) {
    const std::uint32_t v =
        kDecode[static_cast<unsigned char>(text[i])] << 18 | kDecode[static_cast<unsigned char>(text[i + 1])] << 12 |
        kDecode[static_cast<unsigned char>(text[i + 2])] << 6 | kDecode[static_cast<unsigned char>(text[i + 3])];
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  if (padding > 0) {
    // The final group holds 4 - padding symbols: 2 symbols carry one byte
    // (4 unused bits), 3 symbols carry two bytes (2 unused bits).
    const std::size_t symbols = 4 - padding;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < symbols; ++k) {
      v = v << 6 | kDecode[static_cast<unsigned char>(text[i + k])];
    }
    const unsigned unused_bits = symbols == 2 ? 4 : 2;
    // Nonzero unused bits would let several texts decode to the same bytes. In "QUB=" the last
    // value is 1, so its low two bits are not zero and symbol 66 at offset 2 is reported.
    if ((v & ((1u << unused_bits) - 1)) != 0) {
      const std::size_t last = i + symbols - 1;
      return Status::Invalid("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
                             ", offset " + std::to_string(last) + ".");
    }
    // For "QQ==" v is 16 * 64 + 16 = 1040, and dropping four bits leaves 65, the byte "A".
    v >>= unused_bits;
    if (symbols == 3) out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

std::string encode_base64(const std::uint8_t* data, std::size_t size) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need 2 groups, so 8 characters.
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // The bits below the leftover bytes are zero, so the last symbol passes the decoder's check on
  // unused bits.
  if (size - i == 1) {
    const std::uint32_t v = data[i] << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (size - i == 2) {
    const std::uint32_t v = data[i] << 16 | data[i + 1] << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

}  // namespace mellora::host
