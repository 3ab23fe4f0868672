#include "download/pinterest_download.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "common/text.h"
#include "common/values.h"
#include "download/extractor_run.h"
#include "download/ffmpeg.h"
#include "download/files.h"
#include "download/item_fields.h"
#include "download/naming.h"
#include "download/partial_files.h"
#include "download/settings.h"
#include "platform/extractor.h"
#include "platform/os_error.h"

#include <optional>
#include <set>
#include <vector>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> regular_files_in(fs::path const& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) throw Failure(platform::os_error_text(ec, folder), "OSError");
  for (auto const& entry : entries) {
    std::error_code entry_ec;
    if (entry.is_regular_file(entry_ec)) files.push_back(fs::weakly_canonical(entry.path(), entry_ec));
  }
  return files;
}

bool is_leftover(fs::path const& file) {
  std::string const extension = ascii_lower(utf8_of(file.extension()));
  return extension == ".part" || extension == ".ytdl";
}

Json extractor_options(std::string const& output_template, bool is_video, std::optional<std::string> const& ffmpeg) {
  Json options = {
      {"outtmpl", output_template},
      {"quiet", true},
      {"no_warnings", true},
      {"retries", EXTRACTOR_RETRIES},
      {"fragment_retries", EXTRACTOR_FRAGMENT_RETRIES},
      {"concurrent_fragment_downloads", EXTRACTOR_CONCURRENT_FRAGMENTS},
      {"continuedl", true},
      {"nopart", false},
      {"windowsfilenames", true},
      {"format", is_video ? "bestvideo*+bestaudio/best" : "best"},
  };
  if (is_video) options["merge_output_format"] = "mp4";
  if (ffmpeg) options["ffmpeg_location"] = *ffmpeg;
  return options;
}

}  // namespace

fs::path download_pinterest_media(Json const& item, fs::path const& output_root, platform::Extractor& extractor,
                                  tasks::Progress& progress) {
  std::string const post_url = strip_spaces(text_or(item, "post_url", ""));
  if (post_url.empty()) throw Failure(std::string(MSG_NO_POST_URL));
  Json const* media_type = member(item, "media_type");
  bool const is_video = media_type != nullptr && *media_type == "video";

  fs::path const folder = resolved(output_root / "pinterest" / (is_video ? "videos" : "imagens"));
  create_folder(folder);
  remove_stale_leftovers(folder);
  std::optional<std::string> const ffmpeg = find_ffmpeg();
  std::string const pin_id = safe_name(name_field(item, "post_id", "pin"), POST_ID_NAME_LIMIT);
  std::string const rest = " [" + pin_id + "]";
  std::string const title = safe_name(name_field(item, "title", "Pinterest"), TITLE_NAME_LIMIT,
                                      platform::EXTRACTOR_NAME_BYTES - rest.size() - MAX_EXTENSION_BYTES);
  std::vector<fs::path> const before = regular_files_in(folder);
  std::set<fs::path> old_files(before.begin(), before.end());
  {
    // A complete file already under the final name would be taken for an
    // unfinished one and resumed, which newer yt-dlp answers with "HTTP Error
    // 416"; so the run starts in an empty folder and its files move in after.
    ScratchFolder const scratch(folder);
    // The folder, title and id are literal text; only %(ext)s is a placeholder.
    std::string const output_template = platform::escape_output_template(utf8_of(scratch.path())) + "/" +
                                        platform::escape_output_template(title + rest) + ".%(ext)s";
    run_extractor_download(extractor, post_url, extractor_options(output_template, is_video, ffmpeg), scratch.path(),
                           progress);
    for (fs::path const& file : regular_files_in(scratch.path())) {
      if (is_leftover(file)) continue;
      fs::path const target = folder / file.filename();
      std::error_code ec;
      fs::rename(file, target, ec);
      if (ec) throw Failure(platform::os_error_text(ec, target), "OSError");
      old_files.erase(fs::weakly_canonical(target));  // a file it replaced is new all the same
    }
  }

  std::vector<fs::path> const after = regular_files_in(folder);
  std::optional<fs::path> result =
      newest_file(after, [&](fs::path const& file) { return !is_leftover(file) && !old_files.contains(file); });
  if (!result) result = newest_file(after, [](fs::path const& file) { return !is_leftover(file); });
  if (!result) throw Failure(std::string(MSG_NO_RESULT));
  std::error_code ec;
  std::uintmax_t const size = fs::file_size(*result, ec);
  if (ec) throw Failure(platform::os_error_text(ec, *result), "OSError");
  if (is_video && size < MIN_VIDEO_BYTES) throw Failure(std::string(MSG_NOT_FINAL_VIDEO));
  return *result;
}

}  // namespace plumora::download
