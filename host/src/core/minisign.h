// Verification of minisign signatures (Ed25519) with libsodium.
//
// Both signature algorithms are accepted: "ED" signs the BLAKE2b-512 hash of
// the file (the default of current minisign), "Ed" signs the file itself
// (legacy). In both cases the key id in the signature must equal the key id
// of the trusted key, and the global signature over the signature bytes and
// the trusted comment must verify, so a trusted comment cannot be altered.
#pragma once

#include "core/status.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace mellora::host {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED" when true, "Ed" when false
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the base64 text of a whole public key file (the form update
// settings carry), the public key file itself, or its bare key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Accepts the signature file itself or the base64 text of it (the form an
// update manifest carries).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Key id as minisign prints it: 16 upper-case hex digits, most significant
// byte first.
std::string key_id_hex(const std::array<std::uint8_t, 8>& key_id);

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig, std::span<const std::uint8_t> data);

// Streams the file for prehashed signatures; legacy signatures need the
// whole file in memory.
Status verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                            const std::filesystem::path& file);

}  // namespace mellora::host
