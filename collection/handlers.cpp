#include "collection/handlers.h"

#include "collection/item.h"
#include "common/text.h"
#include "common/values.h"
#include "server/service.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace {

// Sort value of a listed row's member; missing or non-numeric counts as 0.
double order_value(Json const& row, char const* name) {
  Json const* value = member(row, name);
  return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The stored row of an incoming element, or nothing when it is skipped.
std::optional<Json> formed_row(Json const& element, std::int64_t captured_at) {
  if (!element.is_object()) return std::nullopt;
  Json const* media_url = member(element, "media_url");
  if (is_absent(media_url) || !strip_spaces(as_text(*media_url)).starts_with("http")) return std::nullopt;
  return form_item(element, captured_at);
}

}  // namespace

Reply list_items(ApiRequest const&, Service& service) {
  Json rows = Json::array();
  service.store.read_rows([&](ItemMap::Row const& row) {
    rows.push_back(row.value);
    rows.back()["key"] = row.key;
  });
  std::stable_sort(rows.begin(), rows.end(), [](Json const& a, Json const& b) {
    double const at_a = order_value(a, "captured_at");
    double const at_b = order_value(b, "captured_at");
    if (at_a != at_b) return at_a > at_b;
    return order_value(a, "slide_index") > order_value(b, "slide_index");
  });
  return {200, std::move(rows)};
}

Reply add_items(ApiRequest const& request, Service& service) {
  Json const no_rows = Json::array();
  Json const* incoming = &no_rows;
  bool replace_all = false;
  if (request.body.is_array()) {
    incoming = &request.body;
  } else {
    Json const& body = request.object();
    if (Json const* items = member(body, "items")) incoming = items;
    if (Json const* flag = member(body, "replace_all")) replace_all = is_true(*flag);
  }
  if (!incoming->is_array()) return error_reply(400, "Formato inválido");

  std::int64_t const captured_at = now_seconds();
  Store::Added const added = service.store.add_rows(
      *incoming, replace_all, [&](Json const& element) { return formed_row(element, captured_at); });
  return ok_reply({{"added", added.added}, {"total", added.total}, {"revision", added.revision}});
}

Reply clear_items(ApiRequest const&, Service& service) {
  service.store.clear();
  return ok_reply();
}

Reply delete_items(ApiRequest const& request, Service& service) {
  std::unordered_set<std::string> selected;
  if (Json const* keys = member(request.object(), "keys"); keys != nullptr && keys->is_array()) {
    for (Json const& key : *keys) {
      if (key.is_string()) selected.insert(key.get<std::string>());
    }
  }
  return ok_reply({{"removed", service.store.erase(selected)}});
}
