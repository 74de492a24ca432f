#include "platform/base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace dlcount {
namespace {

std::string HexOf(std::string_view bytes) { return Sha256::Of(bytes).Hex(); }

// The examples of FIPS 180-4 and the NIST test vectors, on both ways of
// doing the rounds.
TEST(Sha256, KnownDigests) {
  const std::string million(1000000, 'a');
  const struct {
    std::string_view text;
    const char* hex;
  } vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (bool portable : {false, true}) {
    Sha256::UsePortableRounds(portable);
    for (const auto& vector : vectors) {
      EXPECT_EQ(HexOf(vector.text), vector.hex) << vector.text.size() << " bytes, " << portable;
    }
  }
  Sha256::UsePortableRounds(false);
}

// Bytes given in pieces of any size, across every padding case, give the
// digest of the whole; both ways of doing the rounds agree; a digest taken
// midway leaves the object going on.
TEST(Sha256, PiecesAndWaysAgree) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7 + i / 13);
  for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 999}) {
    const std::string_view whole(bytes.data(), length);
    const ContentDigest expected = Sha256::Of(whole);
    EXPECT_EQ(expected.size, static_cast<int64_t>(length));
    Sha256::UsePortableRounds(true);
    EXPECT_EQ(Sha256::Of(whole), expected) << length;
    Sha256::UsePortableRounds(false);
    for (size_t piece : {1, 3, 64, 100}) {
      Sha256 sha;
      for (size_t at = 0; at < length; at += piece) sha.Update(whole.substr(at, piece));
      EXPECT_EQ(sha.Digest(), expected) << length << " in pieces of " << piece;
    }
  }
  Sha256 going_on;
  going_on.Update("ab");
  EXPECT_EQ(going_on.Digest(), Sha256::Of("ab"));
  going_on.Update("c");
  EXPECT_EQ(going_on.Digest().Hex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, HexReadsBack) {
  const ContentDigest digest = Sha256::Of("abc");
  ContentDigest back;
  ASSERT_TRUE(ContentDigest::FromHex(digest.Hex(), 3, &back));
  EXPECT_EQ(back, digest);
  EXPECT_FALSE(ContentDigest::FromHex(digest.Hex().substr(1), 3, &back));
  EXPECT_FALSE(ContentDigest::FromHex(std::string(64, 'g'), 3, &back));
}

}  // namespace
}  // namespace dlcount
