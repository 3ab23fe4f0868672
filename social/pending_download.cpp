// TEMPORARY: stands in for the download helpers and the extractor bridge's
// template escape until they land.
#include "platform/extractor.h"
#include "social/pending_download.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

std::optional<std::string> find_ffmpeg() {
  char const* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream folders(path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    auto const candidate = std::filesystem::path(folder) / "ffmpeg";
    if (std::filesystem::exists(candidate)) return candidate.string();
  }
  return std::nullopt;
}

std::string escape_output_template(std::string const& literal) {
  std::string out;
  for (char const c : literal) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}
