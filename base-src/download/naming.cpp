#include "download/naming.h"

#include "common/text.h"
#include "download/settings.h"

#include <algorithm>
#include <array>
#include <utility>

namespace plumora::download {

namespace {

bool is_forbidden(char32_t c) {
  return c <= 0x1f || std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

bool is_edge_trimmed(char32_t c) { return c == U' ' || c == U'.' || c == U'_' || c == U'-'; }

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The longest start of `text` that takes at most `max_bytes` bytes of UTF-8.
std::u32string_view within_bytes(std::u32string_view text, std::size_t max_bytes) {
  std::size_t bytes = 0;
  std::size_t count = 0;
  while (count < text.size() && bytes + utf8_length(text[count]) <= max_bytes) bytes += utf8_length(text[count++]);
  return text.substr(0, count);
}

// Windows opens a device for these names whatever the extension ("nul.jpg"
// writes nowhere), trailing spaces of the stem ignored, in any case.
bool is_device_name(std::u32string_view stem) {
  while (!stem.empty() && stem.back() == U' ') stem.remove_suffix(1);
  std::u32string lowered;
  for (char32_t const c : stem) lowered += c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
  for (std::u32string_view const device : {U"con", U"prn", U"aux", U"nul"}) {
    if (lowered == device) return true;
  }
  if (lowered.size() != 4 || (lowered.substr(0, 3) != U"com" && lowered.substr(0, 3) != U"lpt")) return false;
  char32_t const number = lowered[3];
  return (number >= U'0' && number <= U'9') || number == U'\u00b9' || number == U'\u00b2' || number == U'\u00b3';
}

template <typename Predicate>
std::u32string_view trimmed(std::u32string_view text, Predicate const& trim) {
  while (!text.empty() && trim(text.front())) text.remove_prefix(1);
  while (!text.empty() && trim(text.back())) text.remove_suffix(1);
  return text;
}

// The path of `url` without scheme, host, query, fragment and the `;`
// parameters of its last segment.
std::string_view url_path(std::string_view url) {
  url = url.substr(0, url.find('#'));
  url = url.substr(0, url.find('?'));
  if (size_t const scheme_end = url.find("://"); scheme_end != url.npos) {
    size_t const path_start = url.find('/', scheme_end + 3);
    url = path_start == url.npos ? std::string_view() : url.substr(path_start);
  } else if (starts_with(url, "//")) {
    size_t const path_start = url.find('/', 2);
    url = path_start == url.npos ? std::string_view() : url.substr(path_start);
  }
  size_t const last_slash = url.rfind('/');
  // Only the last segment's parameters go; a ';' in an earlier segment stays.
  return url.substr(0, url.find(';', last_slash == url.npos ? 0 : last_slash));
}

constexpr std::array<std::string_view, 4> VIDEO_EXTENSIONS = {".m4v", ".mov", ".mp4", ".webm"};
constexpr std::array<std::string_view, 5> IMAGE_EXTENSIONS = {".jpg", ".jpeg", ".png", ".webp", ".avif"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> CONTENT_TYPE_EXTENSIONS = {{
    {"image/jpeg", ".jpg"},
    {"image/png", ".png"},
    {"image/webp", ".webp"},
    {"image/avif", ".avif"},
    {"video/mp4", ".mp4"},
    {"video/quicktime", ".mov"},
    {"video/webm", ".webm"},
}};

std::string default_extension(std::string_view media_type) { return media_type == "video" ? ".mp4" : ".jpg"; }

}  // namespace

std::string safe_name(std::string_view value, std::size_t limit, std::size_t max_bytes) {
  std::u32string collapsed;
  bool in_space = false;
  for (char32_t const c : to_code_points(value)) {
    if (is_forbidden(c)) continue;
    if (is_space(c)) {
      if (!in_space) collapsed += U' ';
      in_space = true;
      continue;
    }
    in_space = false;
    collapsed += c;
  }
  std::u32string_view name = trimmed(collapsed, is_edge_trimmed);
  name = trimmed(within_bytes(name.substr(0, limit), max_bytes), is_space);
  if (name.empty()) return FALLBACK_NAME;
  size_t const stem_end = std::min(name.find(U'.'), name.size());
  if (!is_device_name(name.substr(0, stem_end))) return to_utf8(name);
  std::u32string_view const stem = trimmed(name.substr(0, stem_end), is_space);
  return to_utf8(stem) + "_" + to_utf8(name.substr(stem.size()));
}

std::string guess_extension(std::string_view url, std::string_view media_type) {
  std::string_view path = url_path(url);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::string_view const segment = path.substr(path.rfind('/') == path.npos ? 0 : path.rfind('/') + 1);
  size_t const dot = segment.rfind('.');
  std::string extension;
  if (dot != segment.npos && dot != 0 && dot + 1 != segment.size()) extension = lower(segment.substr(dot));
  auto const allowed = [&](auto const& set) { return std::find(set.begin(), set.end(), extension) != set.end(); };
  bool const fits = media_type == "video" ? allowed(VIDEO_EXTENSIONS) : allowed(IMAGE_EXTENSIONS);
  return fits ? extension : default_extension(media_type);
}

std::string extension_from_content_type(std::string_view content_type, std::string_view media_type) {
  std::string const type = strip_spaces(lower(content_type.substr(0, content_type.find(';'))));
  for (auto const& [known, extension] : CONTENT_TYPE_EXTENSIONS) {
    if (type == known) return std::string(extension);
  }
  return default_extension(media_type);
}

}  // namespace plumora::download
