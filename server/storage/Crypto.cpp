// Crypto: getrandom(2) and OpenSSL's SHA-256.
#include "server/storage/Crypto.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fourinarow::server {
namespace {
// Produces random strings and SHA-256 digests in printable form. Random text starts in Bytes,
// which fills a buffer from the kernel, and then passes through the hexadecimal or base64url
// encoder. Digests share the same hexadecimal encoder but use the lower-case table. Failure of
// either source ends the process, so callers have no error to check.
constexpr char HEX_UPPER[] = "0123456789ABCDEF";
constexpr char HEX_LOWER[] = "0123456789abcdef";
constexpr char BASE64URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string ToHex(std::string_view bytes, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0x0f]);
  }
  return out;
}
}  // namespace

std::string SecureRandom::Bytes(size_t count) {
  std::string out(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    ssize_t n = getrandom(out.data() + filled, count - filled, 0);
    if (n < 0) {
      // A signal can interrupt the call before any byte arrives, so the same remainder is
      // requested again.
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();  // without a secure source no ticket may be issued
    }
    filled += static_cast<size_t>(n);
  }
  return out;
}

std::string SecureRandom::Hex(size_t count) { return ToHex(Bytes(count), HEX_UPPER); }

std::string SecureRandom::Base64Url(size_t count) {
  std::string bytes = Bytes(count);
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(BASE64URL[(buffer >> bits) & 0x3f]);
    }
  }
  // Leftover bits are padded with zeros on the right: 32 bytes give 42 full characters and 4 spare
  // bits, hence 43 characters.
  if (bits > 0) out.push_back(BASE64URL[(buffer << (6 - bits)) & 0x3f]);
  return out;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) std::abort();
  return ToHex(std::string_view(reinterpret_cast<const char*>(digest), size), HEX_LOWER);
}

}  // namespace fourinarow::server
