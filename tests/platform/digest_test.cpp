// Digests from the system's library (OpenSSL here, CNG on Windows), against
// the published test vectors.
#include "platform/digest.h"

#include <gtest/gtest.h>

namespace plumora::platform {

namespace {

TEST(Digest, GivesThePublishedVectors) {
  // SHA-1 and SHA-256 both work on blocks of 64 bytes. A million bytes fill exactly 15625 of them,
  // so the padding needs a block of its own.
  std::string const million(1000000, 'a');
  struct Case {
    // A view only: the million letters stay in the string above, which must outlive the table.
    std::string_view bytes;
    char const* sha1;
    char const* sha256;
  } const cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (Case const& c : cases) {
    // A failure names the input by its length, as the text itself may be a million letters.
    EXPECT_EQ(sha1_hex(c.bytes), c.sha1) << c.bytes.size() << " bytes";
    EXPECT_EQ(sha256_hex(c.bytes), c.sha256) << c.bytes.size() << " bytes";
  }
}

TEST(Digest, PiecesGiveTheDigestOfTheWhole) {
  std::string const million(1000000, 'a');
  for (size_t const piece : {size_t{1000000}, size_t{65536}, size_t{999}}) {
    Sha256 digest;
    for (size_t at = 0; at < million.size(); at += piece) digest.add(std::string_view(million).substr(at, piece));
    EXPECT_EQ(digest.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0") << piece;
  }
  EXPECT_EQ(Sha256().hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace

}  // namespace plumora::platform
