#pragma once
// Hash digests as lower-case hex, from the system's cryptography library.
#include <memory>
#include <string>
#include <string_view>

namespace plumora::platform {

[[nodiscard]] std::string sha1_hex(std::string_view bytes);
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// A SHA-256 digest of bytes that come piece by piece, such as a download
// streamed to a file.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256 const&) = delete;
  Sha256& operator=(Sha256 const&) = delete;

  void add(std::string_view bytes);
  // The digest of everything added; nothing can be added after it.
  [[nodiscard]] std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plumora::platform
