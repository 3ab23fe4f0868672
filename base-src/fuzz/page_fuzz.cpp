// The Pin page reader on arbitrary bytes: the first line is the probed URL,
// the rest the page. It must end in a well-formed record or in one of the
// failures a page without media or an address of no Pin gives; nothing may
// crash, hang or raise anything else, however the page nests or breaks its tags.
#include "common/failure.h"
#include "common/json.h"
#include "common/text.h"
#include "pinterest/constants.h"
#include "pinterest/page_reader.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// A program of its own: the names it exercises, unqualified.
using namespace plumora;
using namespace plumora::pinterest;

namespace {

bool starts_with_http(Json const& value) {
  return value.is_string() && value.get_ref<std::string const&>().starts_with("http");
}

void check_record(Json const& record) {
  static constexpr std::array<std::string_view, 11> KEYS = {"media_type", "download_url", "media_url",      "thumbnail",
                                                            "width",      "height",       "duration",       "quality",
                                                            "title",      "post_id",      "analysis_source"};
  if (!record.is_object() || record.size() != KEYS.size()) std::abort();
  size_t i = 0;
  for (auto const& [key, value] : record.items()) {
    if (key != KEYS[i++]) std::abort();
  }
  if (record["media_type"] != "video" && record["media_type"] != "image") std::abort();
  if (!starts_with_http(record["download_url"]) || record["media_url"] != record["download_url"]) std::abort();
  if (!record["width"].is_number_integer() || !record["height"].is_number_integer()) std::abort();
  if (!record["duration"].is_null() || record["analysis_source"] != SOURCE_PAGE) std::abort();
  if (record["quality"].get_ref<std::string const&>().empty() ||
      record["post_id"].get_ref<std::string const&>().empty()) {
    std::abort();
  }
  // The record goes into a JSON reply as it is: every text must be UTF-8.
  (void)record.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view const input(reinterpret_cast<char const*>(data), size);
  size_t const line_end = input.find('\n');
  std::string_view const url = line_end == std::string_view::npos ? std::string_view() : input.substr(0, line_end);
  std::string_view const page = line_end == std::string_view::npos ? input : input.substr(line_end + 1);
  // URLs reach the probe from JSON, always as UTF-8; the page may be any bytes.
  if (!is_valid_utf8(url)) return 0;
  try {
    check_record(read_pinterest_page(page, url));
  } catch (Failure const& failure) {
    std::string_view const message = failure.what();
    if (message != PAGE_WITHOUT_MEDIA && message != PAGE_NOT_A_PIN) std::abort();
  }
  return 0;
}
