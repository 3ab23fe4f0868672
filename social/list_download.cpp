#include "social/list_download.h"

#include "common/path_text.h"
#include "common/text.h"
#include "social/constants.h"
#include "social/platforms.h"
#include "tasks/progress.h"

namespace plumora::social {

namespace fs = std::filesystem;

namespace {

bool is_audio_extension(std::string const& extension) {
  return extension == ".mp3" || extension == ".m4a" || extension == ".opus";
}

EntryResult failed(ListEntry const& entry, ItemFailure failure) {
  std::string_view const outcome = failure.code == ErrorCode::cancelled ? "cancelled" : "failed";
  return {entry, outcome, std::nullopt, std::move(failure)};
}

}  // namespace

std::optional<fs::path> existing_entry_file(fs::path const& folder, std::string_view id, bool audio_only) {
  if (id.empty()) return std::nullopt;
  std::string const tail = " [" + std::string(id) + "]";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path const& file = it->path();
    if (!it->is_regular_file(ec) || !is_media_file(file)) continue;
    std::string const extension = ascii_lower(utf8_of(file.extension()));
    if (is_audio_extension(extension) != audio_only) continue;
    if (utf8_of(file.stem()).ends_with(tail)) return file;
  }
  return std::nullopt;
}

std::vector<EntryResult> download_list(platform::Extractor& extractor, std::vector<ListEntry> const& entries,
                                       std::string const& platform, fs::path const& folder,
                                       LinkDownloadOptions const& options, tasks::Progress& progress,
                                       std::function<void(EntryResult const&)> const& ended) {
  auto const count = static_cast<std::int64_t>(entries.size());
  std::vector<EntryResult> results;
  auto const one = [&](ListEntry const& entry) -> EntryResult {
    if (progress.cancelled()) return failed(entry, tasks::cancelled_item());
    progress.set_item(static_cast<std::int64_t>(results.size()) + 1, count);
    progress.set_label(entry.title.empty() ? entry.link : entry.title);
    progress.set_stage(tasks::STAGE_DOWNLOADING);
    if (!is_web_link(entry.link)) return failed(entry, {ErrorCode::bad_input, std::string(MSG_BAD_LINK), entry.link});
    try {
      fs::create_directories(folder);
      if (auto const there = existing_entry_file(folder, entry.id, options.audio_only)) {
        return {entry, "exists", fs::canonical(*there), std::nullopt};
      }
      return {entry, "done", download_into(extractor, entry.link, platform, folder, options, progress), std::nullopt};
    } catch (std::exception const& failure) {
      return failed(entry, tasks::item_failure_of(failure));
    }
  };
  for (ListEntry const& entry : entries) {
    results.push_back(one(entry));
    if (ended) ended(results.back());
  }
  return results;
}

}  // namespace plumora::social
