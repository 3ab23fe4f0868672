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

namespace plumora::collection {

using api::ApiRequest;
using api::Reply;
using api::error_reply;
using api::ok_reply;
using server::Service;

namespace {

// Sort value of a listed row's member; missing or non-numeric counts as 0.
double order_value(Json const& row, char const* name) {
  Json const* value = member(row, name);
  return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Inserts the acceptable rows of `incoming`; the rows inserted before a bad
// value stay when it raises.
std::int64_t insert_rows(Store& store, Json const& incoming, bool replace_all, std::int64_t captured_at) {
  std::lock_guard lock(store.items_lock);
  struct NoteSize {
    Store& store;
    ~NoteSize() { store.note_size(); }
  } const note_size{store};
  if (replace_all) store.items.clear();
  std::int64_t added = 0;
  for (Json const& element : incoming) {
    if (!element.is_object()) continue;
    Json const* media_url = member(element, "media_url");
    if (is_absent(media_url) || !strip_spaces(as_text(*media_url)).starts_with("http")) continue;
    Json row = form_item(element, captured_at);
    std::string key = item_key(row);
    if (store.items.insert(std::move(key), std::move(row))) ++added;
  }
  return added;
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
  {
    std::lock_guard lock(service.store.items_lock);
    for (auto const& [key, row] : service.store.items) {
      rows.push_back(row);
      rows.back()["key"] = key;
    }
  }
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

  std::int64_t const added = insert_rows(service.store, *incoming, replace_all, now_seconds());
  service.store.save_items();
  std::int64_t const revision = ++service.store.items_revision;
  return ok_reply({{"added", added}, {"total", service.store.item_count()}, {"revision", revision}});
}

Reply clear_items(ApiRequest const&, Service& service) {
  {
    std::lock_guard lock(service.store.items_lock);
    service.store.items.clear();
    service.store.note_size();
  }
  service.store.save_items();
  return ok_reply();
}

Reply delete_items(ApiRequest const& request, Service& service) {
  std::unordered_set<std::string> selected;
  if (Json const* keys = member(request.object(), "keys"); keys != nullptr && keys->is_array()) {
    for (Json const& key : *keys) {
      if (key.is_string()) selected.insert(key.get<std::string>());
    }
  }
  std::int64_t removed = 0;
  {
    std::lock_guard lock(service.store.items_lock);
    for (auto const& key : selected) removed += service.store.items.erase(key) ? 1 : 0;
    service.store.note_size();
  }
  service.store.save_items();
  return ok_reply({{"removed", removed}});
}

}  // namespace plumora::collection
