/*
 * Compresses bytes in 64-byte blocks into eight 32-bit state words, and turns a digest into text
 * and back. Update passes whole blocks straight from the caller's memory and keeps the remainder
 * in block_, so held_ stays below 64 between calls. Digest pads a copy of the object, leaving the
 * original able to go on. Block work goes through the file-wide pointer rounds; both
 * implementations take and leave the state in the same word order, so either can continue the
 * other's work.
 */
#include "platform/base/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define DLCOUNT_SHA_INSTRUCTIONS 1
#endif

namespace dlcount {

namespace {

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void PortableRounds(uint32_t* state, const unsigned char* data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
      // Words are read big-endian; widening each byte before the shift keeps a high byte such as
      // 0x80 from overflowing a signed int.
      w[t] = uint32_t{data[4 * t]} << 24 | uint32_t{data[4 * t + 1]} << 16 |
             uint32_t{data[4 * t + 2]} << 8 | uint32_t{data[4 * t + 3]};
    }
    for (int t = 16; t < 64; ++t) {
      const uint32_t s0 = RotateRight(w[t - 15], 7) ^ RotateRight(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const uint32_t s1 = RotateRight(w[t - 2], 17) ^ RotateRight(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
      const uint32_t choose = (e & f) ^ (~e & g);
      const uint32_t t1 = h + s1 + choose + kRoundConstants[t] + w[t];
      const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
      const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
      const uint32_t t2 = s0 + majority;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef DLCOUNT_SHA_INSTRUCTIONS

// The rounds on the SHA extensions: the state as ABEF and CDGH, four rounds
// per constant vector, the message schedule by sha256msg1 and sha256msg2.
__attribute__((target("sha,sse4.1"))) void InstructionRounds(uint32_t* state,
                                                             const unsigned char* data,
                                                             size_t blocks) {
  // Reverses the bytes in each 32-bit lane, so that 01 02 03 04 in memory becomes 0x01020304.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Names list lanes from highest to lowest: the load puts state[0] in the lowest lane, hence
  // dcba. The round instruction wants a, b, e, f in one register and c, d, g, h in the other.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i w[16];
    for (int g = 0; g < 4; ++g) {
      w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
                              byte_swap);
    }
    for (int g = 4; g < 16; ++g) {
      // For the four words from t = 4 * g, msg1 gives w[t-16] + s0, the shifted pair adds w[t-7],
      // and msg2 adds s1, whose upper two lanes need the two words just made.
      const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w[g - 4], w[g - 3]),
                                            _mm_alignr_epi8(w[g - 1], w[g - 2], 4));
      w[g] = _mm_sha256msg2_epu32(partial, w[g - 1]);
    }
    for (int g = 0; g < 16; ++g) {
      __m128i message = _mm_add_epi32(
          w[g], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * g)));
      // Each call does two rounds with the message's two low lanes and returns the new abef, while
      // the old abef serves as the new cdgh. The registers thus swap roles, and the second call,
      // fed the upper lanes, swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

bool HasShaInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // Kept before the next call overwrites c. A processor without leaf 7 counts as lacking the
  // instructions.
  const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

#endif

using Rounds = void (*)(uint32_t*, const unsigned char*, size_t);

Rounds BestRounds() {
#ifdef DLCOUNT_SHA_INSTRUCTIONS
  if (HasShaInstructions()) return InstructionRounds;
#endif
  return PortableRounds;
}

Rounds rounds = BestRounds();

}  // namespace

void Sha256::UsePortableRounds(bool portable) { rounds = portable ? PortableRounds : BestRounds(); }

Sha256::Sha256() : state_(kInitialState) {}

void Sha256::Update(std::string_view bytes) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t size = bytes.size();
  total_ += size;
  if (held_ > 0) {
    // With 60 held and 10 given, 4 complete the block and 6 are left for the code below.
    const size_t take = std::min(size, block_.size() - held_);
    std::memcpy(block_.data() + held_, data, take);
    held_ += take;
    data += take;
    size -= take;
    // Everything given is already held here; going on would reset held_ and lose it.
    if (held_ < block_.size()) return;
    rounds(state_.data(), block_.data(), 1);
    held_ = 0;
  }
  if (size >= 64) {
    rounds(state_.data(), data, size / 64);
    data += size / 64 * 64;
    size %= 64;
  }
  std::memcpy(block_.data(), data, size);
  held_ = size;
}

ContentDigest Sha256::Digest() const {
  Sha256 last = *this;
  const uint64_t bits = total_ * 8;
  unsigned char tail[72] = {0x80};
  // The 0x80 byte, the zeros and the 8-byte length must end on a block boundary. With 3 held, pad
  // is 53 and 3 + 53 + 8 = 64; with 60 held the length no longer fits, so pad is 60 and the sum
  // 128. The longest tail, at 56 held, is 64 + 8 = 72 bytes.
  const size_t pad = (held_ < 56 ? 56 : 120) - held_;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  last.Update(std::string_view(reinterpret_cast<const char*>(tail), pad + 8));
  ContentDigest digest;
  // Taken from this object, since last.total_ also counts the padding.
  digest.size = static_cast<int64_t>(total_);
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 4; ++k) {
      digest.sha256[4 * i + k] = static_cast<uint8_t>(last.state_[i] >> (24 - 8 * k));
    }
  }
  return digest;
}

ContentDigest Sha256::Of(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return sha.Digest();
}

std::string ContentDigest::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : sha256) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Upper-case digits are refused. A wrong length leaves digest untouched, but a bad digit leaves
// size and the earlier bytes already written.
bool ContentDigest::FromHex(std::string_view hex, int64_t size, ContentDigest* digest) {
  if (hex.size() != 64) return false;
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  digest->size = size;
  for (size_t i = 0; i < 32; ++i) {
    const int high = value(hex[2 * i]), low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    digest->sha256[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace dlcount
