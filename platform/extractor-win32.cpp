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

// The updated copy, by its absolute path; none when it is not there. A
// yt-dlp.exe found elsewhere (PATH, the working folder) is never run.
ExtractorProgram installed_program() {
  fs::path updated;
  {
    std::lock_guard lock(updated_file_mutex);
    updated = updated_file;
  }
  std::error_code ec;
  if (!updated.empty() && fs::is_regular_file(updated, ec)) {
    fs::path const absolute = fs::absolute(updated, ec);
    return {{utf8_of(absolute)}, ExtractorSource::updated, absolute, javascript_runtime()};
  }
  return {{}, ExtractorSource::updated, updated, javascript_runtime()};
}

}  // namespace

// No Python is embedded on Windows: the extractor runs yt-dlp.exe.
Extractor& ytdlp_extractor() {
  static std::unique_ptr<Extractor> const instance = process_extractor(installed_program);
  return *instance;
}

std::string_view extractor_program_name() { return "yt-dlp.exe"; }

// The installer puts deno.exe beside the program.
std::optional<JavaScriptRuntime> javascript_runtime() {
  fs::path const deno = trusted_program("deno");
  std::error_code ec;
  if (!fs::is_regular_file(deno, ec)) return std::nullopt;
  return JavaScriptRuntime{"deno", deno};
}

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
