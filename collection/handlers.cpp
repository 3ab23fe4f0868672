#include "collection/handlers.h"

#include "collection/item.h"
#include "common/text.h"
#include "common/values.h"
#include "server/service.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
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

// Newest capture first; within one capture time a post's slides stay
// together, in slide order, and posts keep collection order.
void sort_for_listing(Json& rows) {
  struct Place {
    double captured_at;
    std::size_t post_first;  // collection position of the post's first row at this time
    double slide;
  };
  std::map<std::tuple<double, std::string, std::string>, std::size_t> first_of_post;
  std::vector<std::pair<Place, Json>> placed;
  placed.reserve(rows.size());
  for (Json& row : rows) {
    double const captured_at = order_value(row, "captured_at");
    auto const post = first_of_post.try_emplace({captured_at, text_or(row, "platform", ""), text_or(row, "post_id", "")},
                                                placed.size());
    placed.push_back({{captured_at, post.first->second, order_value(row, "slide_index")}, std::move(row)});
  }
  std::stable_sort(placed.begin(), placed.end(), [](auto const& a, auto const& b) {
    if (a.first.captured_at != b.first.captured_at) return a.first.captured_at > b.first.captured_at;
    if (a.first.post_first != b.first.post_first) return a.first.post_first < b.first.post_first;
    return a.first.slide < b.first.slide;
  });
  rows = Json::array();
  for (auto& entry : placed) rows.push_back(std::move(entry.second));
}

}  // namespace

Reply list_items(ApiRequest const&, Service& service) {
  Json rows = Json::array();
  service.store.read_rows([&](ItemMap::Row const& row) {
    rows.push_back(row.value);
    rows.back()["key"] = row.key;
  });
  sort_for_listing(rows);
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
