// SHA-256 (FIPS 180-4), by which the undo journal knows a file by what it
// holds: the bytes a run read or wrote, given to the digest as they pass.
// Uses the processor's SHA instructions where it has them.
#ifndef DLCOUNT_PLATFORM_BASE_SHA256_H_
#define DLCOUNT_PLATFORM_BASE_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dlcount {

// What a file held: its length and the SHA-256 of its bytes.
struct ContentDigest {
  int64_t size = 0;
  std::array<uint8_t, 32> sha256{};

  bool operator==(const ContentDigest&) const = default;
  // The digest in lower-case hexadecimal, 64 digits.
  std::string Hex() const;
  // Reads Hex()'s form; false when `hex` is not 64 hexadecimal digits.
  static bool FromHex(std::string_view hex, int64_t size, ContentDigest* digest);
};

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  void Update(const char* bytes, size_t size) { Update(std::string_view(bytes, size)); }
  // The digest of everything given so far; the object may go on taking
  // bytes, and a later Digest() covers those too.
  ContentDigest Digest() const;
  int64_t size() const { return static_cast<int64_t>(total_); }

  // The digest of `bytes` at once.
  static ContentDigest Of(std::string_view bytes);

  // Test hook: the portable rounds instead of the processor's.
  static void UsePortableRounds(bool portable);

 private:
  std::array<uint32_t, 8> state_;
  std::array<unsigned char, 64> block_;
  size_t held_ = 0;  // bytes in block_
  uint64_t total_ = 0;
};

}  // namespace dlcount

#endif  // DLCOUNT_PLATFORM_BASE_SHA256_H_
