// Body parsing and row normalisation on arbitrary bytes: nothing may crash,
// hang or raise anything but Failure, every row written to the data file
// must read back as itself, and a text that start-up would keep without
// parsing must be the one writing its value gives.
#include "collection/item.h"
#include "collection/row_text.h"
#include "collection/store.h"
#include "common/failure.h"
#include "common/text.h"
#include "server/frame.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// A program of its own: the names it exercises, unqualified.
using namespace plumora;
using namespace plumora::collection;
using namespace plumora::server;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the content type, the rest is the body.
  static constexpr std::string_view TYPES[] = {"application/json", "application/ld+json; charset=utf-8", "text/plain",
                                               "APPLICATION/JSON"};
  std::string_view const content_type = TYPES[data[0] % std::size(TYPES)];
  std::string_view const body(reinterpret_cast<char const*>(data + 1), size - 1);
  if (is_valid_utf8(body) && row_text_fields(body, "\n", MAX_JSON_DEPTH)) {
    auto const value = parse_json(body);
    if (!value || row_text(*value, "\n") != body) std::abort();
  }
  Json const value = read_body(content_type, body);

  Json const* incoming = &value;
  if (value.is_object()) {
    auto const items = value.find("items");
    if (items == value.end()) return 0;
    incoming = &*items;
  }
  if (!incoming->is_array()) return 0;

  ItemMap items("\n");
  for (Json const& element : *incoming) {
    if (!element.is_object()) continue;
    (void)item_key(element);  // the key of a row as stored never fails
    try {
      Json row = form_item(element, 1700000000);
      if (row.size() != 15 || !row["media_url"].is_string() || !row["width"].is_number_integer()) std::abort();
      std::string key = item_key(row);
      (void)items.insert(std::move(key), std::move(row));
    } catch (Failure const&) {
      // A value that does not convert: the add request fails, as it should.
    }
  }
  std::string const text = format_items(items);
  auto const back = parse_json(text);
  if (!back || !back->is_array() || back->size() != items.size()) std::abort();
  size_t i = 0;
  for (auto const& row : items) {
    if ((*back)[i++] != ItemMap::value(row) || item_key((*back)[i - 1]) != row.key) std::abort();
    auto const fields = row_text_fields(row.text, "\n", MAX_JSON_DEPTH);
    if (!fields || item_key(*fields) != row.key) std::abort();
  }
  return 0;
}
