#pragma once
// yt-dlp run as a child process, for systems where no Python can be embedded
// (Windows, where it is the yt-dlp.exe the extractor update installs).
#include "platform/extractor.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plumora::platform {

// The copy a process extractor runs.
struct ExtractorProgram {
  std::vector<std::string> command;  // such as {"yt-dlp.exe"} or {"python3", "yt-dlp.zip"}
  ExtractorSource source = ExtractorSource::system;
  std::filesystem::path path;  // the program file, or the zip application
};

// An extractor that runs the program `find_program` gives (asked at the
// first call and after each reload) once per call, with the options as its
// command-line flags. An option with no flag raises before anything runs.
[[nodiscard]] std::unique_ptr<Extractor> process_extractor(std::function<ExtractorProgram()> find_program);

// The flags of `options` (yt-dlp's own names, as the in-process extractor takes them).
[[nodiscard]] std::vector<std::string> extractor_flags(Json const& options);

}  // namespace plumora::platform
