#include "collection/handlers.h"

#include "collection/item.h"
#include "collection/store.h"
#include "common/text.h"
#include "common/values.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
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

// The JSON text of the rows `keep` picks, in listing order, each with its
// `key`. Built from the rows' kept file texts rather than from copies: a large
// collection lists in about the time of one copy of its text.
// Newest capture first; within one capture time a post's slides stay
// together, in slide order, and posts keep collection order.
std::string listed_text(ItemMap const& items, std::function<bool(ItemMap::Row const&)> const& keep) {
  struct Place {
    double captured_at;
    std::size_t post_first;  // position of the post's first listed row at this time
    double slide;
    ItemMap::Row const* row;
  };
  std::map<std::pair<double, std::string_view>, std::size_t> first_of_post;
  std::vector<Place> placed;
  size_t length = 2;
  for (ItemMap::Row const& row : items) {
    if (!keep(row)) continue;
    auto const post = first_of_post.try_emplace({row.captured_at, row.post}, placed.size());
    placed.push_back({row.captured_at, post.first->second, row.slide_index, &row});
    length += row.text.size() + row.key.size() + 12;
  }
  std::stable_sort(placed.begin(), placed.end(), [](Place const& a, Place const& b) {
    if (a.captured_at != b.captured_at) return a.captured_at > b.captured_at;
    if (a.post_first != b.post_first) return a.post_first < b.post_first;
    return a.slide < b.slide;
  });
  std::string out;
  out.reserve(length);
  out += '[';
  for (Place const& place : placed) {
    if (out.size() > 1) out += ',';
    ItemMap::Row const& row = *place.row;
    if (row.names_key) {
      // A stored `key` member is overwritten in its place.
      Json copy = ItemMap::value(row);
      copy["key"] = row.key;
      out += dump_json(copy);
      continue;
    }
    std::string const& text = row.text;
    size_t end = text.size() - 1;  // the closing brace
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    out.append(text, 0, end);
    if (text == "{}")
      out += "\"key\": ";
    else
      out += ", \"key\": ";
    out += dump_json(Json(row.key));
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace

Reply list_items(ApiRequest const&, ServiceState& service) {
  Reply reply;
  service.store.read([&](ItemMap const& items, Store::Counters) {
    reply.json_text = listed_text(items, [](ItemMap::Row const&) { return true; });
  });
  return reply;
}

Reply list_item_changes(ApiRequest const& request, ServiceState& service) {
  Json const* since_value = member(request.object(), "since");
  std::optional<std::int64_t> since;
  if (since_value != nullptr && since_value->is_number_integer()) since = since_value->get<std::int64_t>();
  Reply reply;
  service.store.read([&](ItemMap const& items, Store::Counters counters) {
    std::string const revision = std::to_string(counters.revision);
    // A revision from before this start (the counter starts at 0 at each), or
    // one older than a removal, cannot be followed by additions alone.
    if (!since || *since < 0 || *since > counters.revision || *since <= counters.removed_at) {
      reply.json_text = R"({"ok":true,"full":true,"revision":)" + revision + "}";
      return;
    }
    reply.json_text = R"({"ok":true,"full":false,"revision":)" + revision + R"(,"items":)" +
                      listed_text(items,
                                  [&](ItemMap::Row const& row) {
                                    return row.added_in > *since && row.added_in != ItemMap::UNCONFIRMED;
                                  }) +
                      "}";
  });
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
