/*
 * Turns a log position into a short URL-safe text and back, accepting only texts whose MAC matches
 * the account that presents them. Encoding and decoding share one byte layout and one MAC
 * function, so a change to either makes cursors already held by clients unreadable. The key comes
 * from the database when the codec is opened and stays fixed for the object's lifetime.
 */
#include "sync/feed_cursor.h"

#include "core/crypto.h"

#include <sodium.h>
#include <stdexcept>

namespace mellora::sync {

namespace {

constexpr unsigned char kVersion = 1;
constexpr std::size_t kMacBytes = 16;
// Version, big-endian position, then MAC: 25 bytes, which become 34 characters of unpadded base64.
constexpr std::size_t kRawBytes = 1 + 8 + kMacBytes;

}  // namespace

// The position has a fixed width at the end and NULs set off the account id, so different inputs
// do not run together. Only the first 16 of the 32 HMAC bytes are kept.
std::string CursorCodec::mac(const std::string& account_id, std::int64_t seq) const {
  std::string msg = "mellora-feed-cursor";
  msg.push_back('\0');
  msg += account_id;
  msg.push_back('\0');
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<char>((static_cast<std::uint64_t>(seq) >> (8 * i)) & 0xff));
  unsigned char out[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(secret_.data()), secret_.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
  crypto_auth_hmacsha256_final(&st, out);
  return std::string(reinterpret_cast<char*>(out), kMacBytes);
}

std::string CursorCodec::encode(const std::string& account_id, std::int64_t seq) const {
  std::string raw(1, static_cast<char>(kVersion));
  for (int i = 7; i >= 0; --i) raw.push_back(static_cast<char>((static_cast<std::uint64_t>(seq) >> (8 * i)) & 0xff));
  raw += mac(account_id, seq);
  std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length includes the terminating NUL, which is cut off here.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::optional<std::int64_t> CursorCodec::decode(const std::string& account_id, const std::string& cursor) const {
  if (cursor.empty() || cursor.size() > 64) return std::nullopt;
  unsigned char raw[kRawBytes + 4];
  size_t len = 0;
  // With no end pointer given, libsodium fails unless the entire text is valid base64. The few
  // spare bytes in the buffer let a slightly longer text decode and then fail the length check.
  if (sodium_base642bin(raw, sizeof raw, cursor.data(), cursor.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      len != kRawBytes || raw[0] != kVersion)
    return std::nullopt;
  std::uint64_t v = 0;
  for (int i = 1; i <= 8; ++i) v = (v << 8) | raw[i];
  auto seq = static_cast<std::int64_t>(v);
  if (seq < 0) return std::nullopt;
  // Computed for the account that asks, so a cursor issued to another account fails the
  // comparison.
  std::string expected = mac(account_id, seq);
  if (sodium_memcmp(expected.data(), raw + 9, kMacBytes) != 0) return std::nullopt;
  return seq;
}

// A key is drawn on every call, but the insert gives way to a stored one. Reading the row back
// makes every instance use the key that got there first.
CursorCodec CursorCodec::open(db::Pool& pool) {
  unsigned char fresh[32];
  randombytes_buf(fresh, sizeof fresh);
  auto secret = pool.write("feed", [&](db::Connection& c) -> Result<std::string> {
    db::Stmt ins(c, "INSERT INTO feed_keys (name, secret) VALUES ('cursor', ?) ON CONFLICT DO NOTHING");
    ins.bind_blob(1, std::string_view(reinterpret_cast<char*>(fresh), sizeof fresh)).run();
    db::Stmt st(c, "SELECT secret FROM feed_keys WHERE name = 'cursor'");
    st.step();
    return st.blob(0);
  });
  sodium_memzero(fresh, sizeof fresh);
  if (!secret || secret->size() != 32) throw std::runtime_error("cannot read the change-feed key");
  return CursorCodec(*secret);
}

}  // namespace mellora::sync
