#include "pinterest/page_reader.h"

#include "common/failure.h"
#include "common/text.h"
#include "common/values.h"
#include "pinterest/constants.h"
#include "pinterest/html_references.h"
#include "pinterest/pin_link.h"
#include "pinterest/resolved_media.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace plumora::pinterest {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

[[nodiscard]] bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// ASCII-case-insensitive tests against lower-case `part`.
[[nodiscard]] bool equals_folded(std::string_view text, std::string_view part) {
  return text.size() == part.size() && std::equal(text.begin(), text.end(), part.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
         });
}

[[nodiscard]] bool contains_folded(std::string_view text, std::string_view part) {
  for (size_t pos = 0; pos + part.size() <= text.size(); ++pos) {
    if (equals_folded(text.substr(pos, part.size()), part)) return true;
  }
  return false;
}

// --- Text of the page ---------------------------------------------------

constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

// The reply body as text: ill-formed UTF-8 becomes U+FFFD, one per maximal
// ill-formed part, as Python's decoder with replacement does. A well-formed
// body, the usual case, is returned as it is; `out` holds a mended one.
std::string_view page_text(std::string_view body, std::string& out) {
  size_t copied = 0;
  size_t pos = 0;
  while (pos < body.size()) {
    if (static_cast<unsigned char>(body[pos]) < 0x80) {
      ++pos;
      continue;
    }
    int const length = utf8_sequence_at(body, pos);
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
  if (copied == 0) return body;
  out.append(body.substr(copied));
  return out;
}

// Python's str.strip() on well-formed UTF-8, looking only at the two ends.
std::string_view trimmed(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t const next = begin + static_cast<size_t>(std::max(1, utf8_sequence_at(text, begin)));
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

// --- Tags -------------------------------------------------------------
//
// Every expression below starts with "<meta" or "<script" and, up to the
// first ">" after that start, can only cross characters other than ">". So
// a match can only start at such a tag opening, and when an opening fails
// every later opening before that ">" fails too: the earlier one's "[^>]"
// run could have covered it. The searches therefore try each candidate
// opening anchored, in page order, and skip past the ">" after a failure.
// Each try stops where its expression dies, mostly at that ">", which keeps
// a multi-megabyte page to a few short RE2 runs instead of whole-page scans
// per meta name, and lets RE2 skip finding the start of a long match.
//
// Both meta expressions also need "content=" before that first ">", so a
// meta tag without it is never tried; nor is a later opening inside the tag
// of an earlier one, which decides for both.

RE2::Options pattern_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

bool ascii_letters_at(std::string_view text, size_t pos, std::string_view lower_letters) {
  if (text.size() - pos < lower_letters.size()) return false;
  for (size_t i = 0; i < lower_letters.size(); ++i) {
    if ((text[pos + i] | 0x20) != lower_letters[i]) return false;
  }
  return true;
}

// Positions of "<meta" openings worth trying (see above) and of "<script"
// openings, in any letter case; "s" also as U+017F, which folds to it as it
// does for RE2 and Python alike.
struct TagIndex {
  explicit TagIndex(std::string_view page) {
    size_t meta_end = 0;  // just past the ">" closing the last meta tag seen
    for (size_t pos = page.find('<'); pos != std::string_view::npos; pos = page.find('<', pos + 1)) {
      if (ascii_letters_at(page, pos + 1, "meta")) {
        if (pos < meta_end) continue;
        size_t const close = page.find('>', pos);
        meta_end = close == std::string_view::npos ? page.size() : close + 1;
        if (close == std::string_view::npos || contains_folded(page.substr(pos, close - pos), "content=")) {
          metas.push_back(pos);
        }
      } else if (ascii_letters_at(page, pos + 1, "script") ||
                 (page.substr(pos + 1, 2) == "\xC5\xBF" && ascii_letters_at(page, pos + 3, "cript"))) {
        scripts.push_back(pos);
      }
    }
  }
  std::vector<size_t> metas;
  std::vector<size_t> scripts;
};

enum class Attempt { matched, failed, hopeless };

// Tries `attempt` at each of `openings` from `from` on, in order, skipping
// the openings that an earlier failure rules out (see above). True when one
// matched; false when none did or one found that no later one can.
template <typename Try>
bool first_at_openings(std::string_view page, std::vector<size_t> const& openings, size_t from, Try&& attempt) {
  size_t skip_to = from;
  // Found by binary search: a page of many small scripts asks for match
  // after match, each from a later position.
  for (auto it = std::lower_bound(openings.begin(), openings.end(), from); it != openings.end(); ++it) {
    size_t const opening = *it;
    if (opening < skip_to) continue;
    Attempt const result = attempt(opening);
    if (result != Attempt::failed) return result == Attempt::matched;
    size_t const close = page.find('>', opening);
    if (close == std::string_view::npos) return false;
    skip_to = close + 1;
  }
  return false;
}

// The two expressions for one meta name; the first that matches decides.
struct MetaPatterns {
  explicit MetaPatterns(std::string_view name)
      : name_first(
            "(?i)<meta[^>]+(?:property|name)=[\"']" + RE2::QuoteMeta(name) + "[\"'][^>]+content=[\"']([^\"']+)[\"']",
            pattern_options()),
        content_first(
            "(?i)<meta[^>]+content=[\"']([^\"']+)[\"'][^>]+(?:property|name)=[\"']" + RE2::QuoteMeta(name) + "[\"']",
            pattern_options()) {}

  [[nodiscard]] std::string value(std::string_view page, TagIndex const& tags) const {
    re2::StringPiece groups[2];
    for (RE2 const* pattern : {&name_first, &content_first}) {
      bool const found = first_at_openings(page, tags.metas, 0, [&](size_t opening) {
        return pattern->Match(page, opening, page.size(), RE2::ANCHOR_START, groups, 2) ? Attempt::matched
                                                                                        : Attempt::failed;
      });
      if (found) return replace_all(decode_html_references(std::string_view(groups[1])), "&amp;", "&");
    }
    return {};
  }

  RE2 name_first;
  RE2 content_first;
};

// The meta names the probe reads, each compiled once.
MetaPatterns const& meta_patterns(std::string_view name) {
  static constexpr std::array<std::string_view, 12> NAMES = {
      "og:title",        "twitter:title",         "og:image",
      "twitter:image",   "og:video:secure_url",   "og:video:url",
      "og:video",        "twitter:player:stream", "og:image:width",
      "og:image:height", "og:video:width",        "og:video:height"};
  static auto const* const patterns = [] {
    auto* list = new std::vector<std::unique_ptr<MetaPatterns>>();
    for (auto const n : NAMES) list->push_back(std::make_unique<MetaPatterns>(n));
    return list;
  }();
  auto const it = std::find(NAMES.begin(), NAMES.end(), name);
  return *(*patterns)[static_cast<size_t>(it - NAMES.begin())];
}

std::string first_meta_value(std::string_view page, TagIndex const& tags,
                             std::initializer_list<std::string_view> names) {
  for (auto const name : names) {
    if (std::string value = meta_patterns(name).value(page, tags); !value.empty()) return value;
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
    case element_type::STRING: {
      // schema.org objects write sizes with their unit: "720 px".
      std::string_view text = value->get_string().value_unsafe();
      if (text.size() > 2 && text.substr(text.size() - 2) == "px") text.remove_suffix(2);
      return whole_or_zero(Json(std::string(text)));
    }
    default: return 0;
  }
}

// --- Whose data ---------------------------------------------------------
//
// Embedded documents hold the Pin beside related Pins, its pinner, its board
// and their pictures. Objects say what they are by `type` (older pages),
// `__typename` or a relay id, the base64 of "Pin:<id>", "User:<id>", ...

enum class Entity { unknown, this_pin, other_pin, user_or_board };

// The first bytes of a relay id, decoded; empty when it is no base64.
std::string relay_id_text(std::string_view id) { return base64_decoded(id.substr(0, 64)).value_or(""); }

std::string identity_text(element value) {
  switch (value.type()) {
    case element_type::STRING: return std::string(value.get_string().value_unsafe());
    case element_type::INT64: return std::to_string(value.get_int64().value_unsafe());
    case element_type::UINT64: return std::to_string(value.get_uint64().value_unsafe());
    default: return {};
  }
}

Entity entity_of(object members, std::string_view pin_id) {
  std::string id;
  std::string entity_id;
  std::string_view kind;
  std::string linked;  // the Pin id of a schema.org "@id"
  for (auto const field : members) {
    if (field.key == "id") {
      id = identity_text(field.value);
    } else if (field.key == "entityId") {
      entity_id = identity_text(field.value);
    } else if ((field.key == "type" || field.key == "__typename") && field.value.type() == element_type::STRING) {
      kind = field.value.get_string().value_unsafe();
    } else if (field.key == "@id" && field.value.type() == element_type::STRING) {
      linked = pin_id_in_link(field.value.get_string().value_unsafe());
    }
  }
  std::string const relay = relay_id_text(id);
  std::string const relay_pin = "Pin:" + std::string(pin_id);
  if (id == pin_id || entity_id == pin_id || relay == relay_pin) return Entity::this_pin;
  bool const pin = equals_folded(kind, "pin") || starts_with(relay, "Pin:");
  if ((pin && !(id.empty() && entity_id.empty())) || (!linked.empty() && linked != pin_id)) return Entity::other_pin;
  if (equals_folded(kind, "user") || equals_folded(kind, "board") || starts_with(relay, "User:") ||
      starts_with(relay, "Board:")) {
    return Entity::user_or_board;
  }
  return Entity::unknown;
}

// The objects of a document that are the Pin (not searched inside), and
// whether it holds another Pin.
struct PinObjects {
  PinObjects(element root, std::string_view pin_id) : pin_id_(pin_id) { find(root); }

  std::vector<element> found;
  bool other_pin = false;

 private:
  void find(element value) {
    if (value.type() == element_type::OBJECT) {
      object const members = object_of(value);
      switch (entity_of(members, pin_id_)) {
        case Entity::this_pin: found.push_back(value); return;
        case Entity::other_pin: other_pin = true; break;
        default: break;
      }
      for (auto const field : members) find(field.value);
    } else if (value.type() == element_type::ARRAY) {
      for (element const child : array_of(value)) find(child);
    }
  }

  std::string_view pin_id_;
};

// --- Media in a document ------------------------------------------------

struct VideoChoice {
  std::string url;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Addresses that are no picture of a Pin: video files and streams (their
// renditions sit in {url, width, height} objects like images) and the
// site's own assets, such as its generic share image.
bool is_pin_picture(std::string_view url) {
  return starts_with(url, "http") && contains(url, IMAGE_CDN_DOMAIN) && !contains(url, SITE_ASSET_HOST) &&
         !contains_folded(url, ".mp4") && !contains_folded(url, ".m3u8");
}

// Within the Pin's own data an original beats any copy, then the larger
// copy wins; a copy without size still counts.
bool better_own_image(ImageCandidate const& candidate, ImageCandidate const& best) {
  if (best.url.empty()) return true;
  bool const original = contains(candidate.url, ORIGINALS_PATH);
  if (original != contains(best.url, ORIGINALS_PATH)) return original;
  return candidate.area > best.area;
}

// Both walks of one document in a single depth-first pass: an object is
// judged as an image before anything nested in it, and each of its string
// members is considered as a video before the walk descends into it, which
// is the order each walk has on its own. Walking the Pin's own objects
// (`own`), the walk keeps out of other Pins, users and boards.
class MediaSearch {
 public:
  MediaSearch(bool images, bool videos, bool own = false, std::string_view pin_id = {})
      : images_(images), videos_(videos), own_(own), pin_id_(pin_id) {}

  void walk(element value, bool root = true) {
    if (value.type() == element_type::OBJECT) {
      object const members = object_of(value);
      if (own_ && !root) {
        Entity const entity = entity_of(members, pin_id_);
        if (entity == Entity::other_pin || entity == Entity::user_or_board) return;
      }
      if (images_) judge(members);
      for_each_member(members, [&](std::string_view key, element child) {
        if (videos_ && child.type() == element_type::STRING) consider(members, key, child.get_string().value_unsafe());
        walk(child, false);
      });
    } else if (value.type() == element_type::ARRAY) {
      for (element const child : array_of(value)) walk(child, false);
    }
  }

  ImageCandidate best;

  [[nodiscard]] VideoChoice video_choice() {
    std::stable_sort(videos_found_.begin(), videos_found_.end(), [](VideoCandidate const& a, VideoCandidate const& b) {
      if (a.mp4 != b.mp4) return a.mp4;
      return a.length > b.length;
    });
    if (videos_found_.empty()) return {};
    VideoCandidate const& chosen = videos_found_.front();
    return {std::string(chosen.url), chosen.width, chosen.height};
  }

 private:
  struct VideoCandidate {
    std::string_view url;
    bool mp4 = false;
    size_t length = 0;
    std::int64_t width = 0;  // of the rendition holding the address
    std::int64_t height = 0;
  };

  // Last value of each key, as a map keeps it.
  struct Judged {
    explicit Judged(object members) {
      static constexpr std::array<std::string_view, 6> KEYS = {"url", "src", "original", "width", "height", "image"};
      for (auto const field : members) {
        for (size_t i = 0; i < KEYS.size(); ++i) {
          if (field.key == KEYS[i]) found[i] = field.value;
        }
      }
    }
    [[nodiscard]] std::int64_t size(size_t i) const { return size_of(found[i] ? &*found[i] : nullptr); }
    std::array<std::optional<element>, 6> found;  // url, src, original, width, height, image
  };

  void offer(std::string_view url, std::int64_t width, std::int64_t height) {
    if (!is_pin_picture(url)) return;
    ImageCandidate candidate{std::string(url), width, height, saturated_product(width, height)};
    bool const better = own_ ? better_own_image(candidate, best)
                             : candidate.area > best.area || best.url.empty() ||
                                   (contains(url, ORIGINALS_PATH) && !contains(best.url, ORIGINALS_PATH));
    if (better) best = std::move(candidate);
  }

  void judge(object members) {
    Judged const judged(members);
    // schema.org gives the picture as a plain string; its object's size is
    // that of the posting, not of the picture.
    if (auto const& image = judged.found[5]; image && image->type() == element_type::STRING) {
      offer(image->get_string().value_unsafe(), 0, 0);
    }
    for (size_t i = 0; i < 3; ++i) {
      if (!judged.found[i] || is_absent_value(*judged.found[i])) continue;
      if (judged.found[i]->type() != element_type::STRING) return;  // its text form is no link
      offer(judged.found[i]->get_string().value_unsafe(), judged.size(3), judged.size(4));
      return;
    }
  }

  // Python lower-cases the whole text first; none of the parts looked for
  // can come from a non-ASCII letter, so folding ASCII alone finds the same.
  void consider(object members, std::string_view key, std::string_view value) {
    if (!starts_with(value, "http")) return;
    bool const mp4 = contains_folded(value, ".mp4");
    bool const qualifies = mp4 || contains_folded(value, ".m3u8") || contains_folded(key, "video_list") ||
                           equals_folded(key, "video") || equals_folded(key, "video_url") ||
                           equals_folded(key, "content_url");
    if (!qualifies) return;
    Judged const judged(members);
    videos_found_.push_back({value, mp4, code_point_count(value), judged.size(3), judged.size(4)});
  }

  bool images_;
  bool videos_;
  bool own_;
  std::string_view pin_id_;
  std::vector<VideoCandidate> videos_found_;
};

// The running result of the embedded documents, folded in list order. A
// document holding the Pin is searched only inside the Pin's objects, and
// what those give beats any other document; one without the Pin is read
// whole only when it holds no other Pin either.
class EmbeddedMedia {
 public:
  explicit EmbeddedMedia(std::string_view pin_id) : pin_id_(pin_id) {
    if (parser_.allocate(0, MAX_JSON_DEPTH) != simdjson::SUCCESS) throw std::bad_alloc();
  }

  // Reads the script text at `span` of the page: white space trimmed, parsed
  // (references decoded only when the raw text does not parse, since browsers
  // leave them as they are inside scripts) and searched. A text that does not
  // parse, nests deeper than the bound, or is `capped` and longer than the
  // cap is skipped. The uncapped pass comes first; its texts are kept, in
  // page order, so that a script both passes match is read once and folded
  // in twice. A `relay` text is a call whose JSON argument is read.
  void take(std::string_view span, bool capped, bool relay = false) {
    if (relay) {
      fold(read(span, false, true), false);
    } else if (!capped) {
      first_pass_.push_back(read(span, false, false));
      fold(first_pass_.back(), false);
    } else {
      auto const seen = std::lower_bound(first_pass_.begin(), first_pass_.end(), span.data(),
                                         [](Document const& d, char const* at) { return d.span.data() < at; });
      if (seen != first_pass_.end() && seen->span.data() == span.data() && seen->span.size() == span.size()) {
        fold(*seen, true);
      } else {
        fold(read(span, true, false), true);
      }
    }
  }

  ImageCandidate best;
  VideoChoice video;

 private:
  struct Document {
    std::string_view span;
    bool over_cap = false;
    bool parsed = false;
    bool own = false;  // searched inside the Pin's objects
    ImageCandidate image;
    VideoChoice video;
  };

  void fold(Document const& document, bool capped) {
    if (!document.parsed || (capped && document.over_cap)) return;
    ImageCandidate const& image = document.image;
    if (document.own) {
      if (!image.url.empty() && (!best_is_own_ || better_own_image(image, best))) {
        best = image;
        best_is_own_ = true;
      }
      if (!document.video.url.empty() && !video_is_own_) {
        video = document.video;
        video_is_own_ = true;
      }
      return;
    }
    if (!best_is_own_ && (image.area > best.area || (!image.url.empty() && contains(image.url, ORIGINALS_PATH) &&
                                                     !contains(best.url, ORIGINALS_PATH)))) {
      best = image;
    }
    // The video stays empty until a document gives one, so a document read
    // earlier was searched for a video whenever one is still wanted here.
    if (video.url.empty()) video = document.video;
  }

  // The JSON argument after the first, quoted one of `name("...", {...});`.
  static std::string_view relay_argument(std::string_view call) {
    size_t const open = call.find("(\"");
    if (open == std::string_view::npos) return {};
    size_t pos = open + 2;
    while (pos < call.size() && call[pos] != '"') pos += call[pos] == '\\' ? 2 : 1;
    size_t const comma = call.find_first_not_of(" \t\r\n", pos + 1);
    size_t const close = call.rfind(')');
    if (comma == std::string_view::npos || call[comma] != ',' || close == std::string_view::npos || close <= comma) {
      return {};
    }
    return call.substr(comma + 1, close - comma - 1);
  }

  // Parses `text` into `root`, noting its length against the cap; false when
  // it is skipped or does not parse.
  bool parse(std::string_view text, bool capped, Document& document, element& root) {
    document.over_cap = text.size() > MAX_SECOND_PASS_CHARACTERS && code_point_count(text) > MAX_SECOND_PASS_CHARACTERS;
    if (capped && document.over_cap) return false;  // skipped without parsing
    return parser_.parse(text.data(), text.size()).get(root) == simdjson::SUCCESS;
  }

  Document read(std::string_view span, bool capped, bool relay) {
    Document document{span};
    std::string_view const text = relay ? relay_argument(span) : span;
    if (text.data() == nullptr) return document;  // a call without the argument
    std::string_view const raw = trimmed(text);
    element root;
    std::string decoded;
    if (!parse(raw, capped, document, root)) {
      if (capped && document.over_cap) return document;
      decoded = decode_html_references(raw);
      if (!parse(trimmed(decoded), capped, document, root)) return document;
    }
    document.parsed = true;
    PinObjects const pin(root, pin_id_);
    if (!pin.found.empty()) {
      document.own = true;
      MediaSearch search(true, !video_is_own_, true, pin_id_);
      for (element const object : pin.found) search.walk(object);
      document.image = std::move(search.best);
      document.video = search.video_choice();
    } else if (!pin.other_pin) {
      MediaSearch search(true, video.url.empty());
      search.walk(root);
      document.image = std::move(search.best);
      document.video = search.video_choice();
    }
    return document;
  }

  std::string_view pin_id_;
  bool best_is_own_ = false;
  bool video_is_own_ = false;
  std::vector<Document> first_pass_;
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

// One pass over the script elements: each match's text, in page order, as
// the expression's successive non-overlapping matches give it.
struct ScriptPass {
  RE2 const& whole;     // the pass's expression
  RE2 const* open_tag;  // its opening-tag part; null when any opening tag fits
  bool object_text;     // the text must start with "{"
  bool capped;          // texts beyond the cap are skipped
  bool relay = false;   // the texts are relay calls

  void run(std::string_view page, TagIndex const& tags, EmbeddedMedia& media) const {
    size_t from = 0;
    re2::StringPiece match;
    while (first_at_openings(page, tags.scripts, from, [&](size_t opening) {
      size_t const close = page.find('>', opening);
      if (close == std::string_view::npos) return Attempt::hopeless;
      if (object_text && page.substr(close + 1, 1) != "{") return Attempt::failed;
      if (whole.Match(page, opening, page.size(), RE2::ANCHOR_START, &match, 1)) return Attempt::matched;
      // When the opening tag fits, what is missing is the rest after it,
      // which no later opening can find either.
      if (open_tag == nullptr || RE2::FullMatch(page.substr(opening, close + 1 - opening), *open_tag)) {
        return Attempt::hopeless;
      }
      return Attempt::failed;
    })) {
      from = static_cast<size_t>(match.data() + match.size() - page.data());
      media.take(script_text(std::string_view(match)), capped, relay);
    }
  }
};

// The passes over the script elements, each pass's documents before the
// next's: JSON scripts, bare objects naming "pin", then the relay scripts
// (since 2024) that hand the Pin's data to a register function. Only whole
// matches are asked of RE2, which finds them with its DFA alone; the
// captured text is cut from them (script_text).
void read_embedded_documents(std::string_view page, TagIndex const& tags, EmbeddedMedia& media) {
  static RE2 const json_scripts(R"((?is)<script[^>]+type=["']application/(?:ld\+)?json["'][^>]*>.*?</script>)",
                                pattern_options());
  static RE2 const json_open_tag(R"((?is)<script[^>]+type=["']application/(?:ld\+)?json["'][^>]*>)", pattern_options());
  static RE2 const pin_scripts(R"((?is)<script[^>]*>\{.*?"pin".*?\}</script>)", pattern_options());
  static RE2 const relay_scripts(R"((?is)<script[^>]+data-relay-completed-request[^>]*>.*?</script>)",
                                 pattern_options());
  static RE2 const relay_open_tag(R"((?is)<script[^>]+data-relay-completed-request[^>]*>)", pattern_options());
  ScriptPass{json_scripts, &json_open_tag, false, false}.run(page, tags, media);
  ScriptPass{pin_scripts, nullptr, true, true}.run(page, tags, media);
  ScriptPass{relay_scripts, &relay_open_tag, false, false, true}.run(page, tags, media);
}

std::string image_quality(std::int64_t width, std::int64_t height) {
  if (width == 0 || height == 0) return std::string(BEST_IMAGE_AVAILABLE);
  return std::to_string(width) + "\u00D7" + std::to_string(height);
}

}  // namespace

std::string pinterest_meta_value(std::string_view page, std::string_view name) {
  return MetaPatterns(name).value(page, TagIndex(page));
}

ImageCandidate pinterest_find_best_image_in_json(element document) {
  MediaSearch search(true, false);
  search.walk(document);
  return std::move(search.best);
}

std::string pinterest_find_direct_video_in_json(element document) {
  MediaSearch search(false, true);
  search.walk(document);
  return search.video_choice().url;
}

Json read_pinterest_page(std::string_view body, std::string_view page_url) {
  // Profiles, boards and searches carry pictures of some Pin, or the site's
  // share image, in the same tags: only a Pin's own page is read.
  std::string const pin_id = pin_id_in_link(page_url);
  if (pin_id.empty()) throw Failure(std::string(PAGE_NOT_A_PIN), "PinterestPageError");
  std::string mended;
  std::string_view const page = page_text(body, mended);
  TagIndex const tags(page);
  std::string const title_meta = first_meta_value(page, tags, {"og:title", "twitter:title"});
  std::string image = first_meta_value(page, tags, {"og:image", "twitter:image"});
  if (contains(image, SITE_ASSET_HOST)) image.clear();
  VideoChoice video{
      first_meta_value(page, tags, {"og:video:secure_url", "og:video:url", "og:video", "twitter:player:stream"}),
      whole_or_zero(Json(first_meta_value(page, tags, {"og:video:width"}))),
      whole_or_zero(Json(first_meta_value(page, tags, {"og:video:height"})))};
  std::int64_t width = whole_or_zero(Json(first_meta_value(page, tags, {"og:image:width"})));
  std::int64_t height = whole_or_zero(Json(first_meta_value(page, tags, {"og:image:height"})));

  EmbeddedMedia embedded(pin_id);
  read_embedded_documents(page, tags, embedded);
  ImageCandidate const& best = embedded.best;
  if (!best.url.empty() &&
      (best.area >= saturated_product(width, height) || image.empty() || contains(best.url, ORIGINALS_PATH))) {
    image = best.url;
    width = best.width != 0 ? best.width : width;
    height = best.height != 0 ? best.height : height;
  }
  if (video.url.empty()) video = embedded.video;

  ResolvedMedia media;
  media.title = title_meta.empty() ? std::string(DEFAULT_TITLE) : title_meta;
  media.post_id = pin_id;
  if (starts_with(video.url, "http")) {
    // The poster's size is not the video's.
    media.media_type = "video";
    media.url = video.url;
    media.thumbnail = image;
    media.width = video.width;
    media.height = video.height;
    media.quality = height_quality(video.height);
  } else if (starts_with(image, "http")) {
    media.media_type = "image";
    media.url = image;
    media.thumbnail = image;
    media.width = width;
    media.height = height;
    media.quality = image_quality(width, height);
  } else {
    throw Failure(std::string(PAGE_WITHOUT_MEDIA), "PinterestPageError");
  }
  Json record = media_record(media);
  record["analysis_source"] = SOURCE_PAGE;
  return record;
}

}  // namespace plumora::pinterest
