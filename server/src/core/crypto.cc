/*
 * Wraps libsodium for random identifiers, digests and password hashes. Each PasswordHasher sends
 * its hashing and verifying through one Turns gate, which its copies share. The constructor itself
 * computes a hash, so sodium must be initialised before a hasher is built.
 */
#include "core/crypto.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sodium.h>
#include <vector>

namespace mellora {

// sodium_init() returns 1 when already initialised, so repeated calls also succeed.
bool init_crypto() { return sodium_init() >= 0; }

std::string random_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

std::string random_uuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the high nibble to version 4 and, below, the top two bits of byte 8 to variant 10: 0xff
  // becomes 0x4f and 0xbf.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string sha256_hex(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

bool constant_time_equal(const std::string& a, const std::string& b) {
  // Unequal lengths return early; only the contents are compared in constant time.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A counting gate: at most `limit` holders at once, the rest wait in turn.
class PasswordHasher::Turns {
 public:
  // A limit of 0 becomes 1, otherwise the first wait would never end.
  explicit Turns(unsigned limit) : free_(limit == 0 ? 1 : limit) {}

  // Holds one slot for its lifetime, so early returns release it too. A copy would release the
  // same slot twice, hence the deleted copies.
  class Turn {
   public:
    explicit Turn(Turns& t) : t_(t) {
      std::unique_lock lock(t_.mu_);
      t_.cv_.wait(lock, [&] { return t_.free_ > 0; });
      --t_.free_;
    }
    ~Turn() {
      {
        std::lock_guard lock(t_.mu_);
        ++t_.free_;
      }
      t_.cv_.notify_one();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    Turns& t_;
  };

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  unsigned free_;
};

PasswordHasher::PasswordHasher(unsigned long long ops, std::size_t mem, unsigned concurrent)
    : ops_(ops), mem_(mem), turns_(std::make_shared<Turns>(concurrent)) {
  // Needs ops_, mem_ and turns_ already set, and costs one full hash.
  dummy_hash_ = hash(random_token());
}

PasswordHasher PasswordHasher::production(unsigned concurrent) {
  return PasswordHasher(3, 64u * 1024 * 1024, concurrent);
}

PasswordHasher PasswordHasher::fast_for_tests(unsigned concurrent) {
  return PasswordHasher(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN, concurrent);
}

std::string PasswordHasher::hash(const std::string& password) const {
  Turns::Turn turn(*turns_);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops_, mem_, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return "";
  return out;
}

bool PasswordHasher::verify(const std::string& stored_hash, const std::string& password) const {
  // hash() reports failure as an empty string, so that value never verifies and takes no slot.
  if (stored_hash.empty()) return false;
  Turns::Turn turn(*turns_);
  // The stored string carries its own salt and cost, so ops_ and mem_ are not needed.
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::burn_equivalent_time(const std::string& password) const { (void)verify(dummy_hash_, password); }

}  // namespace mellora
