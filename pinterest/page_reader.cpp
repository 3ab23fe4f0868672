#include "pinterest/page_reader.h"

#include "common/failure.h"
#include "common/text.h"
#include "common/values.h"
#include "pinterest/constants.h"
#include "pinterest/html_references.h"
#include "pinterest/resolved_media.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

[[nodiscard]] bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// --- Text of the page ---------------------------------------------------

constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

// Bytes of the well-formed sequence at `pos`, or the length of its maximal
// ill-formed prefix negated (at least 1), as a decoder with replacement reads it.
int sequence_at(std::string_view text, size_t pos) {
  auto const byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char const lead = byte(pos);
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return -i;
    unsigned char const next = byte(pos + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return -i;
  }
  return length;
}

// The reply body as text: ill-formed UTF-8 becomes U+FFFD, one per maximal
// ill-formed part, as Python's decoder with replacement does.
std::string page_text(std::string_view body) {
  std::string out;
  size_t copied = 0;
  size_t pos = 0;
  while (pos < body.size()) {
    if (static_cast<unsigned char>(body[pos]) < 0x80) {
      ++pos;
      continue;
    }
    int const length = sequence_at(body, pos);
    if (length > 0) {
      pos += static_cast<size_t>(length);
      continue;
    }
    if (out.empty()) out.reserve(body.size() + 16);
    out.append(body.substr(copied, pos - copied));
    out.append(REPLACEMENT_UTF8);
    pos += static_cast<size_t>(-length);
    copied = pos;
  }
  if (copied == 0) return std::string(body);
  out.append(body.substr(copied));
  return out;
}

// Code point ending just before `end` in well-formed UTF-8, with its start.
char32_t code_point_before(std::string_view text, size_t end, size_t& start) {
  start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  auto const lead = static_cast<unsigned char>(text[start]);
  char32_t cp = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
  for (size_t i = start + 1; i < end; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return cp;
}

// Python's str.strip() on well-formed UTF-8, looking only at the two ends.
std::string_view trimmed(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t const next = begin + static_cast<size_t>(std::max(1, sequence_at(text, begin)));
    size_t start = 0;
    if (!is_space(code_point_before(text, next, start))) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = 0;
    if (!is_space(code_point_before(text, end, start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

size_t code_point_count(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// --- Meta tags ----------------------------------------------------------

RE2::Options pattern_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// The two expressions for one meta name; the first that matches decides.
struct MetaPatterns {
  explicit MetaPatterns(std::string_view name)
      : name_first("(?i)<meta[^>]+(?:property|name)=[\"']" + RE2::QuoteMeta(name) +
                       "[\"'][^>]+content=[\"']([^\"']+)[\"']",
                   pattern_options()),
        content_first("(?i)<meta[^>]+content=[\"']([^\"']+)[\"'][^>]+(?:property|name)=[\"']" +
                          RE2::QuoteMeta(name) + "[\"']",
                      pattern_options()) {}

  [[nodiscard]] std::string value(std::string_view page) const {
    re2::StringPiece captured;
    if (!RE2::PartialMatch(page, name_first, &captured) && !RE2::PartialMatch(page, content_first, &captured)) {
      return {};
    }
    return replace_all(decode_html_references(std::string_view(captured)), "&amp;", "&");
  }

  RE2 name_first;
  RE2 content_first;
};

// The meta names the probe reads, each compiled once.
MetaPatterns const& meta_patterns(std::string_view name) {
  static constexpr std::array<std::string_view, 10> NAMES = {
      "og:title",    "twitter:title", "og:image", "twitter:image",   "og:video:secure_url",
      "og:video:url", "og:video",     "twitter:player:stream", "og:image:width", "og:image:height"};
  static auto const* const patterns = [] {
    auto* list = new std::vector<std::unique_ptr<MetaPatterns>>();
    for (auto const n : NAMES) list->push_back(std::make_unique<MetaPatterns>(n));
    return list;
  }();
  auto const it = std::find(NAMES.begin(), NAMES.end(), name);
  return *(*patterns)[static_cast<size_t>(it - NAMES.begin())];
}

std::string first_meta_value(std::string_view page, std::initializer_list<std::string_view> names) {
  for (auto const name : names) {
    if (std::string value = meta_patterns(name).value(page); !value.empty()) return value;
  }
  return {};
}

std::int64_t whole_or_zero(Json const& value) {
  try {
    return as_whole(value);
  } catch (Failure const&) {
    return 0;
  }
}

std::int64_t saturated_product(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// --- Embedded JSON ------------------------------------------------------

// Members as the walks see an object: each key once, at its first place,
// with its last value (what a JSON reader that builds a map keeps).
bool has_repeated_key(object members) {
  size_t const count = members.size();
  if (count < 2) return false;
  std::vector<std::string_view> keys;
  keys.reserve(count);
  for (auto const field : members) keys.push_back(field.key);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

template <typename Visit>
void for_each_member(object members, Visit&& visit) {
  bool repeated = false;
  if (members.size() > 1) {
    // Small objects, the common case, are checked without allocating.
    std::array<std::string_view, 16> seen;
    if (members.size() <= seen.size()) {
      size_t n = 0;
      for (auto const field : members) {
        repeated = repeated || std::find(seen.begin(), seen.begin() + n, field.key) != seen.begin() + n;
        seen[n++] = field.key;
      }
    } else {
      repeated = has_repeated_key(members);
    }
  }
  if (!repeated) {
    for (auto const field : members) visit(field.key, field.value);
    return;
  }
  std::vector<std::pair<std::string_view, element>> unique;
  for (auto const field : members) {
    auto const it = std::find_if(unique.begin(), unique.end(), [&](auto const& m) { return m.first == field.key; });
    if (it == unique.end()) {
      unique.emplace_back(field.key, field.value);
    } else {
      it->second = field.value;
    }
  }
  for (auto const& [key, value] : unique) visit(key, value);
}

// Typed views of an element whose type was checked; taken by value, since a
// reference into simdjson's result wrapper would outlive it.
array array_of(element value) {
  array items = value.get_array().value_unsafe();
  return items;
}

object object_of(element value) {
  object members = value.get_object().value_unsafe();
  return members;
}

bool is_absent_value(element value) {
  switch (value.type()) {
    case element_type::NULL_VALUE: return true;
    case element_type::BOOL: return !value.get_bool().value_unsafe();
    case element_type::INT64: return value.get_int64().value_unsafe() == 0;
    case element_type::UINT64: return value.get_uint64().value_unsafe() == 0;
    case element_type::DOUBLE: return value.get_double().value_unsafe() == 0.0;
    case element_type::STRING: return value.get_string().value_unsafe().empty();
    case element_type::ARRAY: return array_of(value).size() == 0;
    case element_type::OBJECT: return object_of(value).size() == 0;
  }
  return true;
}

// A size member read as a whole number; 0 when absent or unreadable.
std::int64_t size_of(element const* value) {
  if (value == nullptr) return 0;
  switch (value->type()) {
    case element_type::INT64: return value->get_int64().value_unsafe();
    case element_type::UINT64: {
      auto const v = value->get_uint64().value_unsafe();
      return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(v);
    }
    case element_type::DOUBLE: return whole_or_zero(Json(value->get_double().value_unsafe()));
    case element_type::BOOL: return value->get_bool().value_unsafe() ? 1 : 0;
    case element_type::STRING: return whole_or_zero(Json(std::string(value->get_string().value_unsafe())));
    default: return 0;
  }
}

class ImageSearch {
 public:
  void walk(element value) {
    if (value.type() == element_type::OBJECT) {
      object const members = object_of(value);
      judge(members);
      for_each_member(members, [this](std::string_view, element child) { walk(child); });
    } else if (value.type() == element_type::ARRAY) {
      for (element const child : array_of(value)) walk(child);
    }
  }

  ImageCandidate best;

 private:
  void judge(object members) {
    // Last value of each key, as a map keeps it.
    std::array<std::optional<element>, 5> found;  // url, src, original, width, height
    static constexpr std::array<std::string_view, 5> KEYS = {"url", "src", "original", "width", "height"};
    for (auto const field : members) {
      for (size_t i = 0; i < KEYS.size(); ++i) {
        if (field.key == KEYS[i]) found[i] = field.value;
      }
    }
    std::string_view url;
    for (size_t i = 0; i < 3; ++i) {
      if (!found[i] || is_absent_value(*found[i])) continue;
      if (found[i]->type() != element_type::STRING) return;  // its text form is no link
      url = found[i]->get_string().value_unsafe();
      break;
    }
    if (!starts_with(url, "http") || !contains(url, IMAGE_CDN_DOMAIN)) return;
    std::int64_t const width = size_of(found[3] ? &*found[3] : nullptr);
    std::int64_t const height = size_of(found[4] ? &*found[4] : nullptr);
    std::int64_t const area = saturated_product(width, height);
    if (area > best.area || best.url.empty() ||
        (contains(url, ORIGINALS_PATH) && !contains(best.url, ORIGINALS_PATH))) {
      best = {std::string(url), width, height, area};
    }
  }
};

struct VideoCandidate {
  std::string_view url;
  bool mp4 = false;
  size_t length = 0;
};

class VideoSearch {
 public:
  void walk(element value) {
    if (value.type() == element_type::OBJECT) {
      for_each_member(object_of(value), [this](std::string_view key, element child) {
        if (child.type() == element_type::STRING) consider(key, child.get_string().value_unsafe());
        walk(child);
      });
    } else if (value.type() == element_type::ARRAY) {
      for (element const child : array_of(value)) walk(child);
    }
  }

  [[nodiscard]] std::string choice() {
    std::stable_sort(candidates_.begin(), candidates_.end(), [](VideoCandidate const& a, VideoCandidate const& b) {
      if (a.mp4 != b.mp4) return a.mp4;
      return a.length > b.length;
    });
    return candidates_.empty() ? std::string() : std::string(candidates_.front().url);
  }

 private:
  void consider(std::string_view key, std::string_view value) {
    if (!starts_with(value, "http")) return;
    std::string const lower_value = lower(value);
    bool const mp4 = contains(lower_value, ".mp4");
    bool qualifies = mp4 || contains(lower_value, ".m3u8");
    if (!qualifies) {
      std::string const lower_key = lower(key);
      qualifies = contains(lower_key, "video_list") || lower_key == "video" || lower_key == "video_url" ||
                  lower_key == "content_url";
    }
    if (qualifies) candidates_.push_back({value, mp4, code_point_count(value)});
  }

  std::vector<VideoCandidate> candidates_;
};

// The running result of the embedded documents, folded in list order.
class EmbeddedMedia {
 public:
  EmbeddedMedia() {
    if (parser_.allocate(0, MAX_JSON_DEPTH) != simdjson::SUCCESS) throw std::bad_alloc();
  }

  // Parses one script text; a text that does not parse, or nests deeper
  // than the bound, is skipped.
  void take(std::string_view text) {
    element document;
    if (parser_.parse(text.data(), text.size()).get(document) != simdjson::SUCCESS) return;
    ImageCandidate image = pinterest_find_best_image_in_json(document);
    if (image.area > best.area || (!image.url.empty() && contains(image.url, ORIGINALS_PATH) &&
                                   !contains(best.url, ORIGINALS_PATH))) {
      best = std::move(image);
    }
    if (video.empty()) video = pinterest_find_direct_video_in_json(document);
  }

  ImageCandidate best;
  std::string video;

 private:
  simdjson::dom::parser parser_;
};

// Start of the captured script text: just past the first ">" of the match,
// which closes its opening tag. Its end: the "<" of the closing tag, the
// last "<" of the match.
std::string_view script_text(std::string_view match) {
  size_t const open_end = match.find('>');
  size_t const close_start = match.rfind('<');
  return match.substr(open_end + 1, close_start - open_end - 1);
}

// Both passes over the script elements, in page order each, the first pass's
// documents before the second's.
void read_embedded_documents(std::string_view page, EmbeddedMedia& media) {
  // Only the whole match is asked for, which RE2 finds with its DFA alone;
  // the captured text is cut from it (see script_text).
  static RE2 const json_scripts(
      R"((?is)<script[^>]+type=["']application/(?:ld\+)?json["'][^>]*>.*?</script>)", pattern_options());
  static RE2 const pin_scripts(R"((?is)<script[^>]*>\{.*?"pin".*?\}</script>)", pattern_options());
  for (RE2 const* pattern : {&json_scripts, &pin_scripts}) {
    bool const capped = pattern == &pin_scripts;
    size_t pos = 0;
    re2::StringPiece match;
    while (pos < page.size() && pattern->Match(page, pos, page.size(), RE2::UNANCHORED, &match, 1)) {
      pos = static_cast<size_t>(match.data() + match.size() - page.data());
      std::string const decoded = decode_html_references(script_text(std::string_view(match)));
      std::string_view const text = trimmed(decoded);
      if (capped && text.size() > MAX_SECOND_PASS_CHARACTERS && code_point_count(text) > MAX_SECOND_PASS_CHARACTERS) {
        continue;
      }
      media.take(text);
    }
  }
}

std::string pin_id_of(std::string_view url) {
  static RE2 const pin_path("/pin/([^/?#]+)", pattern_options());
  std::string id;
  if (RE2::PartialMatch(url, pin_path, &id)) return id;
  return std::string(DEFAULT_POST_ID);
}

std::string image_quality(std::int64_t width, std::int64_t height) {
  if (width == 0 || height == 0) return std::string(BEST_IMAGE_AVAILABLE);
  return std::to_string(width) + "\u00D7" + std::to_string(height);
}

}  // namespace

std::string pinterest_meta_value(std::string_view page, std::string_view name) {
  return MetaPatterns(name).value(page);
}

ImageCandidate pinterest_find_best_image_in_json(element document) {
  ImageSearch search;
  search.walk(document);
  return std::move(search.best);
}

std::string pinterest_find_direct_video_in_json(element document) {
  VideoSearch search;
  search.walk(document);
  return search.choice();
}

Json read_pinterest_page(std::string_view body, std::string_view url) {
  std::string const page = page_text(body);
  std::string const title_meta = first_meta_value(page, {"og:title", "twitter:title"});
  std::string image = first_meta_value(page, {"og:image", "twitter:image"});
  std::string video =
      first_meta_value(page, {"og:video:secure_url", "og:video:url", "og:video", "twitter:player:stream"});
  std::int64_t width = whole_or_zero(Json(first_meta_value(page, {"og:image:width"})));
  std::int64_t height = whole_or_zero(Json(first_meta_value(page, {"og:image:height"})));

  EmbeddedMedia embedded;
  read_embedded_documents(page, embedded);
  ImageCandidate const& best = embedded.best;
  if (!best.url.empty() &&
      (best.area >= saturated_product(width, height) || image.empty() || contains(best.url, ORIGINALS_PATH))) {
    image = best.url;
    width = best.width != 0 ? best.width : width;
    height = best.height != 0 ? best.height : height;
  }
  if (video.empty()) video = embedded.video;

  ResolvedMedia media;
  media.title = title_meta.empty() ? std::string(DEFAULT_TITLE) : title_meta;
  media.post_id = pin_id_of(url);
  media.width = width;
  media.height = height;
  if (starts_with(video, "http")) {
    media.media_type = "video";
    media.url = video;
    media.thumbnail = image;
    media.quality = height_quality(height);
  } else if (starts_with(image, "http")) {
    media.media_type = "image";
    media.url = image;
    media.thumbnail = image;
    media.quality = image_quality(width, height);
  } else {
    throw Failure(std::string(PAGE_WITHOUT_MEDIA), "PinterestPageError");
  }
  Json record = media_record(media);
  record["analysis_source"] = SOURCE_PAGE;
  return record;
}
