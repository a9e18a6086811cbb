// The two cryptographic helpers of the back end: random bytes from the operating system's secure
// source (session tickets, player ids), and SHA-256 (tickets and custom ids are stored only as hashes).
//
//   std::string ticket = SecureRandom::Base64Url(32);
//   std::string stored = Sha256Hex(ticket);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fourinarow::server {

class SecureRandom {
 public:
  // `count` random bytes from getrandom(2); aborts if the kernel cannot provide them.
  static std::string Bytes(size_t count);
  // `count` random bytes as upper-case hexadecimal (2 × count characters).
  static std::string Hex(size_t count);
  // `count` random bytes in unpadded base64url.
  static std::string Base64Url(size_t count);
};

// The SHA-256 digest of `data` as lower-case hexadecimal (64 characters).
std::string Sha256Hex(std::string_view data);

}  // namespace fourinarow::server
