/*
 * Parses minisign keys and signatures and checks data against them. Parsing first brings the input
 * to plain file text, undoing an outer base64 layer if there is one, then picks lines by position
 * and cuts the decoded bytes at fixed offsets. Verification compares key ids, then checks the
 * signature over the data or its hash, then the global signature over the first signature plus the
 * trusted comment. The in-memory and file variants differ only in how they obtain the message and
 * share the final checks.
 */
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
// Ends in a space, unlike the untrusted prefix, because the text after it is kept byte for byte as
// signed content.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init returns 1 when the library is already initialised, so repeated calls succeed.
bool ensure_sodium() { return sodium_init() >= 0; }

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The views point into the given text, which must outlive them. "a\r\nb\n" gives "a" and "b": a
// final newline adds no empty line, while blank lines in between are kept and count towards the
// positions the parsers use.
std::vector<std::string_view> split_lines(std::string_view text) {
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

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text itself when it is already a minisign file, else its base64
// decoding when that is one. Empty when neither.
std::string unwrap_file_text(std::string_view text) {
  text = trim(text);
  if (starts_with(text, kUntrustedPrefix)) return std::string(text);
  auto decoded = decode_base64(text);
  if (!decoded) return {};
  // Copied into a string because the decoded bytes go away when this function returns.
  std::string inner(decoded.value().begin(), decoded.value().end());
  if (starts_with(trim(inner), kUntrustedPrefix)) return inner;
  return {};
}

Result<MinisignPublicKey> parse_key_line(std::string_view line) {
  auto bytes = decode_base64(trim(line));
  if (!bytes) return Status::Invalid("malformed public key: " + bytes.status().message());
  const auto& raw = bytes.value();
  // 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key, hence the
  // offsets 2 and 10 below.
  if (raw.size() != 42) return Status::Invalid("malformed public key: expected 42 bytes");
  if (raw[0] != 'E' || raw[1] != 'd') return Status::Invalid("unsupported public key algorithm");
  MinisignPublicKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  return key;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  // A bare key line also decodes as base64, but its bytes do not begin with the comment prefix, so
  // unwrapping yields an empty string and the original text is parsed as the key line.
  const std::string file = unwrap_file_text(text);
  if (file.empty()) {
    // A bare key line.
    return parse_key_line(text);
  }
  auto lines = split_lines(file);
  if (lines.size() < 2) return Status::Invalid("malformed public key: missing key line");
  return parse_key_line(lines[1]);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const std::string file = unwrap_file_text(text);
  if (file.empty()) return Status::Invalid("malformed signature: not a minisign signature");
  auto lines = split_lines(file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. Further lines are ignored.
  if (lines.size() < 4) return Status::Invalid("malformed signature: expected four lines");
  if (!starts_with(lines[2], kTrustedPrefix)) return Status::Invalid("malformed signature: missing trusted comment");

  auto sig_bytes = decode_base64(trim(lines[1]));
  if (!sig_bytes) return Status::Invalid("malformed signature: " + sig_bytes.status().message());
  const auto& raw = sig_bytes.value();
  // 2 bytes of algorithm tag, 8 of key id and 64 of signature make 74.
  if (raw.size() != 74) return Status::Invalid("malformed signature: expected 74 bytes");
  MinisignSignature sig;
  // The tags differ only in the case of the second letter, and the choice decides whether the hash
  // or the raw data is verified.
  if (raw[0] == 'E' && raw[1] == 'D') {
    sig.prehashed = true;
  } else if (raw[0] == 'E' && raw[1] == 'd') {
    sig.prehashed = false;
  } else {
    return Status::Invalid("unsupported signature algorithm");
  }
  std::copy_n(raw.begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw.begin() + 10, 64, sig.signature.begin());
  // Not trimmed: the global signature covers these exact bytes, so removing trailing blanks would
  // make a valid signature fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

  auto global = decode_base64(trim(lines[3]));
  if (!global) return Status::Invalid("malformed signature: " + global.status().message());
  if (global.value().size() != 64) return Status::Invalid("malformed signature: expected a 64-byte global signature");
  std::copy_n(global.value().begin(), 64, sig.global_signature.begin());
  return sig;
}

std::string key_id_hex(const std::array<std::uint8_t, 8>& key_id) {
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

Status check_key_id(const MinisignPublicKey& key, const MinisignSignature& sig) {
  // The id only selects a key and proves nothing by itself; comparing it first gives a clearer
  // message than a failed signature check would.
  if (key.key_id != sig.key_id) {
    return Status::Invalid("signature was made with another key (key id " + key_id_hex(sig.key_id) +
                           ", trusted key id " + key_id_hex(key.key_id) + ")");
  }
  return Status::Ok();
}

Status check_signatures(const MinisignPublicKey& key, const MinisignSignature& sig, const std::uint8_t* message,
                        std::size_t message_size) {
  if (crypto_sign_verify_detached(sig.signature.data(), message, message_size, key.key.data()) != 0) {
    return Status::Invalid("signature verification failed");
  }
  // The signed message is the 64 raw signature bytes followed directly by the comment text,
  // without its prefix or line end. This ties the comment to this one signature.
  std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return Status::Invalid("trusted comment signature verification failed");
  }
  return Status::Ok();
}

}  // namespace

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig, std::span<const std::uint8_t> data) {
  if (!ensure_sodium()) return Status::Internal("libsodium could not be initialised");
  if (auto st = check_key_id(key, sig); !st.ok()) return st;
  if (!sig.prehashed) return check_signatures(key, sig, data.data(), data.size());
  // 64 bytes, the full BLAKE2b-512 length. Another digest length would give a different hash, not
  // a shortened one, and verification would fail.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  return check_signatures(key, sig, digest.data(), digest.size());
}

Status verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                            const std::filesystem::path& file) {
  if (!ensure_sodium()) return Status::Internal("libsodium could not be initialised");
  if (auto st = check_key_id(key, sig); !st.ok()) return st;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Status::Internal("could not open " + file.string() + " for verification");
  if (!sig.prehashed) {
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return check_signatures(key, sig, data.data(), data.size());
  }
  // Unkeyed and with the same output length as the in-memory variant, so both give the same digest
  // for the same bytes.
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail bit, yet its bytes still count, so
    // gcount is used rather than the stream state. A file of 70,000 bytes is hashed as 65,536 and
    // then 4,464.
    const auto got = in.gcount();
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(got));
    }
  }
  // The loop also ends on a read error; without this test a partly read file would be reported as
  // a bad signature.
  if (in.bad()) return Status::Internal("could not read " + file.string() + " for verification");
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return check_signatures(key, sig, digest.data(), digest.size());
}

}  // namespace mellora::host
