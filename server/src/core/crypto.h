// Random identifiers, token hashing and password hashing (libsodium).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace mellora {

// REQUIRES: init_crypto() returned true before any other call here.
bool init_crypto();

// 32 random bytes as unpadded base64url (43 characters).
std::string random_token();
// A random version-4 UUID in lower-case hex form.
std::string random_uuid();
// Lower-case hex SHA-256 of `data`. Tokens are stored only in this form.
std::string sha256_hex(const std::string& data);
// Constant-time comparison of two equal-length strings.
bool constant_time_equal(const std::string& a, const std::string& b);

// Argon2id password hashing. The cost is fixed at construction.
class PasswordHasher {
 public:
  // Production cost: 3 passes, 64 MiB (above the 2-pass, 19 MiB minimum).
  // At most `concurrent` hashes run at once (each holds its 64 MiB while it
  // runs); the others wait for a turn before allocating anything.
  static PasswordHasher production(unsigned concurrent = 1);
  // Minimal cost for test runs only (--test-mode).
  static PasswordHasher fast_for_tests(unsigned concurrent = 1);

  // Empty string when hashing failed (out of memory).
  std::string hash(const std::string& password) const;
  bool verify(const std::string& stored_hash, const std::string& password) const;
  // Runs a verification against a fixed hash of the same cost, so a login
  // for an unknown account takes as long as one for a known account.
  void burn_equivalent_time(const std::string& password) const;

 private:
  class Turns;

  PasswordHasher(unsigned long long ops, std::size_t mem, unsigned concurrent);
  unsigned long long ops_;
  std::size_t mem_;
  std::shared_ptr<Turns> turns_;  // shared by copies: one bound per hasher
  std::string dummy_hash_;
};

}  // namespace mellora
