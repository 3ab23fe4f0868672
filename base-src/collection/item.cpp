#include "collection/item.h"

#include "common/text.h"
#include "common/values.h"
#include "platform/digest.h"


namespace plumora::collection {

namespace {

// post_id, else id, as text; `fallback` when both are absent.
std::string post_id_of(Json const& row, std::string_view fallback) {
  for (auto const* name : {"post_id", "id"}) {
    if (Json const* value = member(row, name); !is_absent(value)) return as_text(*value);
  }
  return std::string(fallback);
}

std::string media_type_of(Json const& incoming) {
  Json const* value = member(incoming, "media_type");
  if (value != nullptr && value->is_string()) {
    auto const& kind = value->get_ref<std::string const&>();
    if (kind == "image" || kind == "video" || kind == "pending") return kind;
  }
  return "image";
}

}  // namespace

Json form_item(Json const& incoming, std::int64_t captured_at) {
  Json const* raw_media_url = member(incoming, "media_url");
  std::string const media_url = is_absent(raw_media_url) ? std::string() : strip_spaces(as_text(*raw_media_url));
  Json row = Json::object();
  row["platform"] = lower(text_or(incoming, "platform", "instagram"));
  row["post_id"] = post_id_of(incoming, "sem_id");
  row["post_url"] = text_or(incoming, "post_url", "");
  row["source_page_url"] = text_or(incoming, "source_page_url", "");
  row["media_url"] = media_url;
  row["download_url"] = text_or(incoming, "download_url", media_url);
  row["thumbnail"] = text_or(incoming, "thumbnail", media_url);
  row["media_type"] = media_type_of(incoming);
  row["width"] = whole_or(incoming, "width", 0);
  row["height"] = whole_or(incoming, "height", 0);
  row["quality"] = text_or(incoming, "quality", "Melhor disponível");
  row["slide_index"] = whole_or(incoming, "slide_index", 1);
  row["title"] = text_or(incoming, "title", "Publicação");
  row["author"] = text_or(incoming, "author", "");
  row["captured_at"] = captured_at;
  return row;
}

std::string item_key(Json const& row) {
  return text_or(row, "platform", "social") + ":" + post_id_of(row, "") + ":" + text_or(row, "slide_index", "1") + ":" +
         platform::sha1_hex(text_or(row, "media_url", "")).substr(0, 16);
}

}  // namespace plumora::collection
