#include "download/extractor_run.h"

#include "common/path_text.h"
#include "common/text.h"
#include "platform/extractor.h"
#include "tasks/progress.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace plumora::download {

namespace fs = std::filesystem;
using namespace tasks;
using platform::DownloadReport;

namespace {

std::set<fs::path> files_in(fs::path const& folder) {
  std::set<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator entries(folder, ec), end; !ec && entries != end; entries.increment(ec)) {
    files.insert(entries->path().lexically_normal());
  }
  return files;
}

char const* stage_of(std::string_view postprocessor) {
  if (postprocessor == "Merger") return STAGE_MERGING;
  if (postprocessor == "ExtractAudio") return STAGE_CONVERTING;
  return STAGE_SAVING;
}

class ProgressWatch : public platform::DownloadWatch {
 public:
  explicit ProgressWatch(Progress& progress) : progress_(progress) {}

  bool on_progress(DownloadReport const& report) override {
    note(report.filename);
    note(report.tmpfilename);
    if (!report.title.empty() && report.title != title_) {
      title_ = report.title;
      progress_.set_label(title_);
    }
    if (report.status == "downloading" && !downloading_) {
      downloading_ = true;
      progress_.set_stage(STAGE_DOWNLOADING);
    }
    // Video and audio come as separate files, one after the other.
    bytes_[report.filename] = {report.downloaded_bytes, report.total_bytes};
    std::int64_t done = 0;
    std::optional<std::int64_t> total = 0;
    for (auto const& [file, figures] : bytes_) {
      done += figures.first;
      total = total && figures.second ? std::optional(*total + *figures.second) : std::nullopt;
    }
    progress_.set_bytes(done, total);
    return !progress_.cancelled();
  }

  bool on_postprocess(std::string_view postprocessor, std::string_view status, std::string_view file) override {
    note(file);
    if (status == "started") progress_.set_stage(stage_of(postprocessor));
    return !progress_.cancelled();
  }

  void set_stopper(std::function<void()> stop) override {
    stop_hook_.reset();
    if (stop) stop_hook_.emplace(progress_.on_cancel(std::move(stop)));
  }

  bool stopped() override { return progress_.cancelled(); }

  // Name beginnings of what the download wrote: each file's name without its
  // last extension, so that "x.f137.mp4" covers "x.f137.mp4.part-Frag3" and
  // "x.mp4" covers "x.temp.mp4" and "x.f140.m4a".
  [[nodiscard]] std::vector<std::pair<fs::path, std::string>> written_stems() const {
    std::vector<std::pair<fs::path, std::string>> stems;
    for (fs::path const& file : files_) stems.emplace_back(file.parent_path(), utf8_of(file.stem()) + ".");
    return stems;
  }

 private:
  void note(std::string_view file) {
    if (!file.empty()) files_.insert(path_from_utf8(file).lexically_normal());
  }

  Progress& progress_;
  std::set<fs::path> files_;
  std::map<std::string, std::pair<std::int64_t, std::optional<std::int64_t>>> bytes_;
  std::string title_;
  bool downloading_ = false;
  std::optional<Progress::StopHook> stop_hook_;
};

void remove_leftovers(ProgressWatch const& watch, fs::path const& folder, std::set<fs::path> const& before) {
  fs::path const own = folder.lexically_normal();
  for (fs::path const& file : files_in(own)) {
    if (before.contains(file)) continue;
    std::string const name = utf8_of(file.filename());
    for (auto const& [parent, stem] : watch.written_stems()) {
      if (parent == own && starts_with(name, stem)) {
        std::error_code ec;
        fs::remove(file, ec);
        break;
      }
    }
  }
}

}  // namespace

void run_extractor_download(platform::Extractor& extractor, std::string const& url, Json const& options,
                            fs::path const& folder, Progress& progress) {
  progress.check_cancelled();
  progress.set_stage(STAGE_ANALYSING);
  std::set<fs::path> const before = files_in(folder.lexically_normal());
  ProgressWatch watch(progress);
  try {
    extractor.download(url, options, watch);
  } catch (std::exception const&) {
    remove_leftovers(watch, folder, before);
    progress.check_cancelled();
    throw;
  }
}

}  // namespace plumora::download
