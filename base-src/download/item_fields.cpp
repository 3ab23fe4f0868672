#include "download/item_fields.h"

#include "common/failure.h"
#include "common/values.h"

namespace plumora::download {

namespace {

[[noreturn]] void not_a_text(std::string_view key) {
  throw Failure("o campo '" + std::string(key) + "' do item não é um texto", "TypeError");
}

}  // namespace

std::string name_field(Json const& item, std::string_view key, std::string_view fallback) {
  Json const* value = member(item, key);
  if (is_absent(value)) return std::string(fallback);
  if (!value->is_string()) not_a_text(key);
  return value->get<std::string>();
}

std::string required_text(Json const& item, std::string_view key) {
  Json const* value = member(item, key);
  if (value == nullptr) throw Failure("o item não tem o campo '" + std::string(key) + "'", "KeyError");
  if (value->is_null()) return {};
  if (!value->is_string()) not_a_text(key);
  return value->get<std::string>();
}

Json stored_or_null(Json const& item, std::string_view key) {
  Json const* value = member(item, key);
  return value != nullptr ? *value : Json();
}

}  // namespace plumora::download
