#include "core/minisign.h"

#include "core/base64.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sodium.h>
#include <vector>

namespace mellora::host {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool EnsureSodium() { return sodium_init() >= 0; }

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text itself when it is already a minisign file, else its base64
// decoding when that is one. Empty when neither.
std::string UnwrapFileText(std::string_view text) {
  text = Trim(text);
  if (StartsWith(text, kUntrustedPrefix)) return std::string(text);
  auto decoded = DecodeBase64(text);
  if (!decoded) return {};
  std::string inner(decoded.value().begin(), decoded.value().end());
  if (StartsWith(Trim(inner), kUntrustedPrefix)) return inner;
  return {};
}

Result<MinisignPublicKey> ParseKeyLine(std::string_view line) {
  auto bytes = DecodeBase64(Trim(line));
  if (!bytes) return Fail("malformed public key: " + bytes.error());
  const auto& raw = bytes.value();
  if (raw.size() != 42) return Fail("malformed public key: expected 42 bytes");
  if (raw[0] != 'E' || raw[1] != 'd') return Fail("unsupported public key algorithm");
  MinisignPublicKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  return key;
}

}  // namespace

Result<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text) {
  const std::string file = UnwrapFileText(text);
  if (file.empty()) {
    // A bare key line.
    return ParseKeyLine(text);
  }
  auto lines = Lines(file);
  if (lines.size() < 2) return Fail("malformed public key: missing key line");
  return ParseKeyLine(lines[1]);
}

Result<MinisignSignature> ParseMinisignSignature(std::string_view text) {
  const std::string file = UnwrapFileText(text);
  if (file.empty()) return Fail("malformed signature: not a minisign signature");
  auto lines = Lines(file);
  if (lines.size() < 4) return Fail("malformed signature: expected four lines");
  if (!StartsWith(lines[2], kTrustedPrefix)) return Fail("malformed signature: missing trusted comment");

  auto sig_bytes = DecodeBase64(Trim(lines[1]));
  if (!sig_bytes) return Fail("malformed signature: " + sig_bytes.error());
  const auto& raw = sig_bytes.value();
  if (raw.size() != 74) return Fail("malformed signature: expected 74 bytes");
  MinisignSignature sig;
  if (raw[0] == 'E' && raw[1] == 'D') {
    sig.prehashed = true;
  } else if (raw[0] == 'E' && raw[1] == 'd') {
    sig.prehashed = false;
  } else {
    return Fail("unsupported signature algorithm");
  }
  std::copy_n(raw.begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw.begin() + 10, 64, sig.signature.begin());
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

  auto global = DecodeBase64(Trim(lines[3]));
  if (!global) return Fail("malformed signature: " + global.error());
  if (global.value().size() != 64) return Fail("malformed signature: expected a 64-byte global signature");
  std::copy_n(global.value().begin(), 64, sig.global_signature.begin());
  return sig;
}

std::string KeyIdHex(const std::array<std::uint8_t, 8>& key_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // minisign stores the id little-endian and prints it as a 64-bit number.
  for (int i = 7; i >= 0; --i) {
    out += kHex[key_id[i] >> 4];
    out += kHex[key_id[i] & 15];
  }
  return out;
}

namespace {

Status CheckKeyId(const MinisignPublicKey& key, const MinisignSignature& sig) {
  if (key.key_id != sig.key_id) {
    return Fail("signature was made with another key (key id " + KeyIdHex(sig.key_id) + ", trusted key id " +
                KeyIdHex(key.key_id) + ")");
  }
  return Ok();
}

Status CheckSignatures(const MinisignPublicKey& key, const MinisignSignature& sig, const std::uint8_t* message,
                       std::size_t message_size) {
  if (crypto_sign_verify_detached(sig.signature.data(), message, message_size, key.key.data()) != 0) {
    return Fail("signature verification failed");
  }
  std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return Fail("trusted comment signature verification failed");
  }
  return Ok();
}

}  // namespace

Status VerifyMinisign(const MinisignPublicKey& key, const MinisignSignature& sig, std::span<const std::uint8_t> data) {
  if (!EnsureSodium()) return Fail("libsodium could not be initialised");
  if (auto st = CheckKeyId(key, sig); !st) return st;
  if (!sig.prehashed) return CheckSignatures(key, sig, data.data(), data.size());
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  return CheckSignatures(key, sig, digest.data(), digest.size());
}

Status VerifyMinisignFile(const MinisignPublicKey& key, const MinisignSignature& sig,
                          const std::filesystem::path& file) {
  if (!EnsureSodium()) return Fail("libsodium could not be initialised");
  if (auto st = CheckKeyId(key, sig); !st) return st;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("could not open " + file.string() + " for verification");
  if (!sig.prehashed) {
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return CheckSignatures(key, sig, data.data(), data.size());
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(got));
    }
  }
  if (in.bad()) return Fail("could not read " + file.string() + " for verification");
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return CheckSignatures(key, sig, digest.data(), digest.size());
}

}  // namespace mellora::host
