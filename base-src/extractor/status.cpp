#include "extractor/status.h"

#include "common/path_text.h"
#include "platform/extractor.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace plumora::extractor {

using platform::ExtractorCopy;
using platform::ExtractorSource;

namespace {

std::vector<long> version_parts(std::string_view version) {
  std::vector<long> parts;
  size_t i = 0;
  while (i < version.size()) {
    if (version[i] < '0' || version[i] > '9') {
      ++i;
      continue;
    }
    long value = 0;
    auto const [end, error] = std::from_chars(version.data() + i, version.data() + version.size(), value);
    if (error != std::errc()) break;
    parts.push_back(value);
    i = static_cast<size_t>(end - version.data());
  }
  return parts;
}

char const* source_word(ExtractorSource source) {
  switch (source) {
    case ExtractorSource::updated: return "atualizado";
    case ExtractorSource::user: return "usuário";
    case ExtractorSource::system: break;
  }
  return "sistema";
}

}  // namespace

std::optional<std::chrono::year_month_day> release_date(std::string_view version) {
  std::vector<long> const parts = version_parts(version);
  if (parts.size() < 3) return std::nullopt;
  std::chrono::year_month_day const date{std::chrono::year(static_cast<int>(parts[0])),
                                         std::chrono::month(static_cast<unsigned>(parts[1])),
                                         std::chrono::day(static_cast<unsigned>(parts[2]))};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string date_text(std::chrono::year_month_day date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  return version_parts(candidate) > version_parts(current);
}

Json describe_copy(ExtractorCopy const& copy, std::chrono::sys_days today) {
  Json described = {{"version", copy.version},
                    {"source", source_word(copy.source)},
                    {"path", utf8_of(copy.path)},
                    {"release_date", nullptr},
                    {"age_days", nullptr},
                    {"warning", nullptr},
                    {"js_runtime", copy.js_runtime.empty() ? Json(nullptr) : Json(copy.js_runtime)},
                    {"missing_internals", copy.missing_internals}};
  if (auto const date = release_date(copy.version)) {
    described["release_date"] = date_text(*date);
    long const age = (today - std::chrono::sys_days(*date)).count();
    described["age_days"] = age;
    if (age > OUTDATED_AFTER_DAYS) {
      described["warning"] = "O extrator tem " + std::to_string(age) +
                             " dias; os sites mudam com frequência. Atualize para continuar baixando.";
    }
  }
  return described;
}

}  // namespace plumora::extractor
