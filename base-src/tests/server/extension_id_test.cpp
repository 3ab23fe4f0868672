// The one chrome-extension:// origin the frame allows must be the id that
// Chromium derives from the shipped manifest's key: the first 128 bits of the
// key's SHA-256, each hex digit written as a letter from a to p.
#include "server/frame.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace plumora::server {

namespace {

std::string decoded_base64(std::string const& text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  int const length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return {};
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t const padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  bytes.resize(static_cast<size_t>(length) - padding);
  return bytes;
}

std::string chromium_id_of(std::string const& key) {
  std::string const der = decoded_base64(key);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<unsigned char const*>(der.data()), der.size(), digest);
  std::string id;
  for (int i = 0; i < 16; ++i) {
    id += static_cast<char>('a' + (digest[i] >> 4));
    id += static_cast<char>('a' + (digest[i] & 0xf));
  }
  return id;
}

TEST(ExtensionId, IsTheOneDerivedFromTheManifestsKey) {
  auto const manifest = nlohmann::json::parse(read_file(build_dir() / "extension" / "manifest.json"));
  ASSERT_TRUE(manifest.contains("key"));
  std::string const key = manifest["key"];
  EXPECT_EQ(decoded_base64(key).substr(0, 2), "\x30\x82") << "a DER public key";
  EXPECT_EQ(chromium_id_of(key), CHROMIUM_EXTENSION_ID);
}

}  // namespace

}  // namespace plumora::server
