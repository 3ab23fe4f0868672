#pragma once
// The error every operation raises: its message is meant for the reply (a
// user message or a technical text), its type name for diagnostics.
#include <stdexcept>
#include <string>

namespace plumora {

class Failure : public std::runtime_error {
 public:
  explicit Failure(std::string const& message, std::string type = "Failure")
      : std::runtime_error(message), type_(std::move(type)) {}
  [[nodiscard]] std::string const& type() const noexcept { return type_; }

 private:
  std::string type_;
};

}  // namespace plumora
