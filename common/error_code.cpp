#include "common/error_code.h"

#include <array>
#include <utility>

namespace plumora {

namespace {

constexpr std::array<std::pair<ErrorCode, std::string_view>, 6> NAMES = {{
    {ErrorCode::cancelled, "cancelled"},
    {ErrorCode::bad_input, "bad_input"},
    {ErrorCode::not_found, "not_found"},
    {ErrorCode::not_writable, "not_writable"},
    {ErrorCode::failed, "failed"},
    {ErrorCode::internal, "internal"},
}};

}  // namespace

std::string_view code_name(ErrorCode code) {
  for (auto const& [known, name] : NAMES) {
    if (known == code) return name;
  }
  return "internal";
}

std::optional<ErrorCode> code_named(std::string_view name) {
  for (auto const& [code, known] : NAMES) {
    if (known == name) return code;
  }
  return std::nullopt;
}

ErrorCode code_of_status(int status) {
  if (status == 404) return ErrorCode::not_found;
  if (status == 422) return ErrorCode::failed;
  if (status >= 400 && status < 500) return ErrorCode::bad_input;
  return ErrorCode::internal;
}

}  // namespace plumora
