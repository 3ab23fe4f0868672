#include "platform/extractor.h"

#include "common/path_text.h"
#include "platform/extractor-process.h"
#include "platform/paths.h"

namespace plumora::platform {

namespace fs = std::filesystem;

// No Python is embedded on Windows: the extractor is the yt-dlp.exe that the
// extractor update installs in the data folder, else one found on PATH.
Extractor& ytdlp_extractor() {
  static std::unique_ptr<Extractor> const instance = [] {
    fs::path const updated = home_folder() / ".velkaro" / "plumora" / "extractor" / "yt-dlp.exe";
    std::error_code ec;
    return process_extractor({fs::is_regular_file(updated, ec) ? utf8_of(updated) : "yt-dlp.exe"});
  }();
  return *instance;
}

}  // namespace plumora::platform
