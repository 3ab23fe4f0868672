#pragma once
// Download of the chosen entries of a list (a playlist, a channel, a board,
// a feed) into one folder, one entry after the other.
#include "common/item_failure.h"
#include "social/link_download.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumora::social {

struct ListEntry {
  std::string id;
  std::string title;
  std::string link;
};

struct EntryResult {
  ListEntry entry;
  std::string_view outcome;                   // "done", "exists", "failed" or "cancelled"
  std::optional<std::filesystem::path> file;  // saved, or found there already
  std::optional<ItemFailure> failure;         // why it failed or was cancelled
};

// The media file of entry `id` already in `folder` for this kind of download,
// by the name a download gives it ("<title> [<id>].<ext>").
[[nodiscard]] std::optional<std::filesystem::path> existing_entry_file(std::filesystem::path const& folder,
                                                                       std::string_view id, bool audio_only);

// Downloads `entries` (of a list of `platform`, whose format rules apply)
// into `folder`, each as a link download, and reports "k de n" to
// `progress`. An entry whose file is there already is not downloaded again;
// a failed entry does not stop the others. Once cancelled, the entry under
// way and those after it end cancelled. `ended`, when given, sees each
// entry's result as soon as it is known.
[[nodiscard]] std::vector<EntryResult> download_list(platform::Extractor& extractor,
                                                     std::vector<ListEntry> const& entries, std::string const& platform,
                                                     std::filesystem::path const& folder,
                                                     LinkDownloadOptions const& options, tasks::Progress& progress,
                                                     std::function<void(EntryResult const&)> const& ended = {});

}  // namespace plumora::social
