#include "platform/time_text.h"

#include <ctime>

namespace plumora::platform {

namespace {

std::string format(std::tm const& parts, char const* pattern) {
  char text[32];
  std::strftime(text, sizeof text, pattern, &parts);
  return text;
}

}  // namespace

std::string utc_stamp() {
  std::time_t const now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  return format(parts, "%Y%m%dT%H%M%SZ");
}

std::string local_timestamp() {
  std::time_t const now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return format(parts, "%Y-%m-%dT%H:%M:%S");
}

}  // namespace plumora::platform
