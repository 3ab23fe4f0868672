#include "collection/handlers.h"

#include "collection/item.h"
#include "collection/listing.h"
#include "collection/store.h"
#include "common/text.h"
#include "common/values.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace plumora::collection {

using api::ApiRequest;
using api::error_reply;
using api::ok_reply;
using api::Reply;
using api::ServiceState;

namespace {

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

Reply list_items(ApiRequest const&, ServiceState& service) {
  // Copies of the rows share their texts: the lock is held for little more
  // than a pass over the rows, and the reply is made and sent after it.
  std::vector<ItemMap::Row> rows;
  service.store.read([&](ItemMap const& items, Store::Counters) {
    rows.reserve(items.size());
    rows.assign(items.begin(), items.end());
  });
  Reply reply;
  reply.json_stream = listing(std::move(rows));
  return reply;
}

Reply list_item_changes(ApiRequest const& request, ServiceState& service) {
  Json const* since_value = member(request.object(), "since");
  std::optional<std::int64_t> since;
  if (since_value != nullptr && since_value->is_number_integer()) since = since_value->get<std::int64_t>();
  Store::Counters counters{};
  bool full = false;
  std::vector<ItemMap::Row> rows;
  service.store.read([&](ItemMap const& items, Store::Counters now) {
    counters = now;
    // A revision from before this start (the counter starts at 0 at each), or
    // one older than a removal, cannot be followed by additions alone.
    full = !since || *since < 0 || *since > now.revision || *since <= now.removed_at;
    if (full) return;
    for (ItemMap::Row const* row : items.added_after(*since)) rows.push_back(*row);
  });
  std::string const revision = std::to_string(counters.revision);
  Reply reply;
  if (full) {
    reply.json_text = R"({"ok":true,"full":true,"revision":)" + revision + "}";
  } else {
    reply.json_stream =
        listing(std::move(rows), R"({"ok":true,"full":false,"revision":)" + revision + R"(,"items":)", "}");
  }
  return reply;
}

Reply add_items(ApiRequest const& request, ServiceState& service) {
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

Reply clear_items(ApiRequest const&, ServiceState& service) {
  service.store.clear();
  return ok_reply();
}

Reply delete_items(ApiRequest const& request, ServiceState& service) {
  std::unordered_set<std::string> selected;
  if (Json const* keys = member(request.object(), "keys"); keys != nullptr && keys->is_array()) {
    for (Json const& key : *keys) {
      if (key.is_string()) selected.insert(key.get<std::string>());
    }
  }
  return ok_reply({{"removed", service.store.erase(selected)}});
}

}  // namespace plumora::collection
