// TEMPORARY: stands in for the download helpers' FFmpeg lookup until it lands.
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
