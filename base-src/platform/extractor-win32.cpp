#include "platform/extractor.h"

#include "common/path_text.h"
#include "common/text.h"
#include "platform/child_process.h"
#include "platform/extractor-process.h"
#include "platform/paths.h"

#include <mutex>

namespace plumora::platform {

namespace fs = std::filesystem;

namespace {

std::mutex updated_file_mutex;
fs::path updated_file;

// The updated copy when it is there, else the first yt-dlp.exe on PATH (or
// the bare name, which then fails to start with the system's message).
ExtractorProgram installed_program() {
  fs::path updated;
  {
    std::lock_guard lock(updated_file_mutex);
    updated = updated_file;
  }
  std::error_code ec;
  if (!updated.empty() && fs::is_regular_file(updated, ec)) {
    return {{utf8_of(updated)}, ExtractorSource::updated, updated};
  }
  fs::path const name = path_from_utf8(extractor_program_name());
  for (fs::path const& folder : search_path_folders()) {
    if (fs::is_regular_file(folder / name, ec)) return {{utf8_of(folder / name)}, ExtractorSource::system, folder / name};
  }
  return {{utf8_of(name)}, ExtractorSource::system, name};
}

}  // namespace

// No Python is embedded on Windows: the extractor runs yt-dlp.exe.
Extractor& ytdlp_extractor() {
  static std::unique_ptr<Extractor> const instance = process_extractor(installed_program);
  return *instance;
}

std::string_view extractor_program_name() { return "yt-dlp.exe"; }

void set_updated_extractor_file(fs::path file) {
  std::lock_guard lock(updated_file_mutex);
  updated_file = std::move(file);
}

std::string probe_extractor_copy(fs::path const& file) {
  ProgramRun const run = run_program({utf8_of(file), "--version"}, std::chrono::seconds(120));
  std::string const output = strip_spaces(run.output);
  if (run.exit_status != 0 || output.empty()) {
    std::string const said = strip_spaces(run.errors + run.output);
    throw Failure(said.empty() ? "the program gave no version" : said, "ImportError");
  }
  return output.substr(output.find_last_of('\n') + 1);
}

}  // namespace plumora::platform
