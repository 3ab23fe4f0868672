#include "download/batch_download.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "common/values.h"
#include "download/constants.h"
#include "download/item_fields.h"
#include "download/pinterest_download.h"
#include "engine/files.h"
#include "engine/naming.h"
#include "engine/partial_files.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/os_error.h"
#include "tasks/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

namespace plumora::download {

using engine::create_folder;
using engine::extension_from_content_type;
using engine::guess_extension;
using engine::PartialFile;
using engine::remove_stale_leftovers;
using engine::resolved;
using engine::safe_name;
namespace fs = std::filesystem;

namespace {

// A file opened for writing from its start, closed on every path.
class OutputFile {
 public:
  // The stream is opened from path_, not from the parameter, which has been moved away by then.
  // This relies on path_ being declared before file_.
  explicit OutputFile(fs::path path) : path_(std::move(path)), file_(platform::open_file(path_, "wb")) {
    if (file_ == nullptr) fail();
    // setvbuf has to come before any other operation on the stream. Without a buffer, an error
    // shows at the piece that caused it.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // pieces are large already
  }
  void write(std::string_view piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), file_.get()) != piece.size()) fail();
  }
  void close() {
    // release() gives up ownership before the result is known, so the destructor cannot close the
    // stream a second time when fail() throws. Nothing may be written after this.
    if (std::fclose(file_.release()) != 0) fail();
  }

 private:
  [[noreturn]] void fail() const {
    // Reads the last system error, so it must run directly after the failing call.
    throw Failure(platform::os_error_text(platform::last_os_error(), path_), "OSError");
  }
  struct Closer {
    // Used when an attempt is abandoned; the result of fclose no longer matters then.
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  fs::path path_;
  std::unique_ptr<std::FILE, Closer> file_;
};

// Two digits at least: 3 gives "03" and 123 gives "123".
std::string slide_text(Json const& item) {
  Json const* slide = member(item, "slide_index");
  std::int64_t const number = is_absent(slide) ? 1 : as_whole(*slide);
  char text[32];
  // An absent index is 1 already; the test for 0 is for present values that convert to it, such as
  // the text "0" or 0.5.
  std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(number == 0 ? 1 : number));
  return text;
}

// download_url, media_url and thumbnail that are web addresses, each once.
std::vector<std::string> candidate_urls(Json const& item) {
  std::vector<std::string> urls;
  // The order of the keys is the order of the attempts, so the thumbnail is the last resort.
  for (char const* key : {"download_url", "media_url", "thumbnail"}) {
    Json const* value = member(item, key);
    if (value == nullptr || !value->is_string()) continue;
    std::string const url = value->get<std::string>();
    if (url.starts_with("http") && std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
  }
  return urls;
}

std::string referer_of(Json const& item, std::string const& platform_folder) {
  std::string const post_url = text_or(item, "post_url", "");
  if (!post_url.empty()) return post_url;
  return std::string(platform_folder == "instagram" ? INSTAGRAM_HOME : PINTEREST_HOME);
}

class BatchRun {
 public:
  BatchRun(fs::path output_root, bool overwrite, platform::Extractor& extractor, tasks::Progress& progress)
      : output_root_(std::move(output_root)),
        overwrite_(overwrite),
        extractor_(extractor),
        progress_(progress),
        session_(std::string(BATCH_USER_AGENT)) {}

  void handle(Json const& item) {
    try {
      ItemFile const got = download_item(item);
      if (got.saved) {
        std::error_code ec;
        std::uintmax_t const size = fs::file_size(got.file, ec);
        if (ec) throw Failure(platform::os_error_text(ec, got.file), "OSError");
        results_.push_back({"done", resolved(got.file), size, std::nullopt});
      } else {
        std::optional<fs::path> there;
        if (!got.file.empty()) there = resolved(got.file);
        results_.push_back({"exists", there, 0, std::nullopt});
      }
    } catch (std::exception const& failure) {
      fail(tasks::item_failure_of(failure));
    }
  }

  void fail(ItemFailure failure) {
    std::string_view const outcome = failure.code == ErrorCode::cancelled ? "cancelled" : "failed";
    results_.push_back({outcome, std::nullopt, 0, std::move(failure)});
  }

  [[nodiscard]] ItemResult const& last() const { return results_.back(); }
  [[nodiscard]] std::vector<ItemResult> take() { return std::move(results_); }

 private:
  // The saved file, or the one that was there already (empty when unknown).
  struct ItemFile {
    fs::path file;
    bool saved = false;
  };

  ItemFile download_item(Json const& item) {
    std::string const platform = safe_name(required_text(item, "platform"), PLATFORM_NAME_LIMIT);
    Json const* kind = member(item, "media_type");
    if (kind == nullptr) throw Failure("o item não tem o campo 'media_type'", "KeyError");
    std::string const media_type = kind->is_string() ? kind->get<std::string>() : "";
    if (platform == "pinterest" && media_type == "video") {
      std::optional<fs::path> saved = download_pinterest_media(item, output_root_, extractor_, progress_);
      return saved ? ItemFile{std::move(*saved), true} : ItemFile{};
    }

    fs::path const folder = output_root_ / path_from_utf8(platform) / (media_type == "video" ? "videos" : "imagens");
    create_folder(folder);
    if (cleaned_.insert(folder).second) remove_stale_leftovers(folder);
    std::string download_url = name_field(item, "download_url", "");
    if (download_url.empty()) download_url = required_text(item, "media_url");
    std::string const post_id = safe_name(name_field(item, "post_id", "sem_id"), POST_ID_NAME_LIMIT);
    std::string const rest = " [" + post_id + "]_slide_" + slide_text(item);
    // The reply may change the extension later, so the longest one is allowed for.
    std::string const title = safe_name(name_field(item, "title", "Publicação"), TITLE_NAME_LIMIT,
                                        MAX_FILE_NAME_BYTES - rest.size() - MAX_EXTENSION_BYTES);
    fs::path destination = folder / path_from_utf8(title + rest + guess_extension(download_url, media_type));
    std::error_code ec;
    if (!overwrite_ && fs::exists(destination, ec)) return {destination, false};

    platform::HttpHeaders const headers = {{"Referer", referer_of(item, platform)},
                                           {"Accept", std::string(BATCH_ACCEPT)}};
    std::optional<std::string> last_failure;
    for (std::string const& url : candidate_urls(item)) {
      try {
        fetch(url, headers, media_type, destination);
        return {destination, true};
      } catch (tasks::Cancelled const&) {
        throw;
      } catch (std::exception const& failure) {
        last_failure = failure.what();
      }
    }
    throw Failure(last_failure.value_or(std::string(MSG_NO_URL_DOWNLOADED)));
  }

  // One attempt: the reply's content type sets the extension, the body goes
  // to a partial file, which becomes the destination once it is whole.
  void fetch(std::string const& url, platform::HttpHeaders const& headers, std::string const& media_type,
             fs::path& destination) {
    PartialFile partial(destination.parent_path());
    // Opened only when the head arrives. Being declared after `partial`, it is destroyed first, so
    // the stream is closed before the partial file is dealt with on a failure.
    std::optional<OutputFile> file;
    session_.get(
        url, headers, {BATCH_TIMEOUT, BATCH_TIMEOUT, std::chrono::seconds(0)},
        [&](platform::HttpHead const& head) {
          // `destination` belongs to the caller, which returns it as the saved path. Only the last
          // extension is replaced, so a second address simply overrides the first one's choice.
          destination.replace_extension(extension_from_content_type(head.content_type, media_type));
          file.emplace(partial.path());
        },
        [&](std::string_view piece) { file->write(piece); }, BODY_PIECE_BYTES,
        [this](std::int64_t received, std::int64_t length) {
          // Throwing from this callback is what breaks off a running transfer after a cancel.
          progress_.check_cancelled();
          // A negative length means the size is unknown and is passed on as no total.
          progress_.set_bytes(received, length >= 0 ? std::optional(length) : std::nullopt);
        });
    // Closing comes before the commit because it can still report a failed write, and the file
    // must not get its final name then.
    file->close();
    progress_.set_stage(tasks::STAGE_SAVING);
    partial.commit(destination);
  }

  fs::path output_root_;
  bool overwrite_;
  platform::Extractor& extractor_;
  tasks::Progress& progress_;
  platform::HttpSession session_;
  std::set<fs::path> cleaned_;  // folders rid of a past run's leftovers
  std::vector<ItemResult> results_;
};

std::string item_label(Json const& item) {
  Json const* title = member(item, "title");
  // The type is tested before get_ref, which throws for anything but a text.
  if (title != nullptr && title->is_string() && !title->get_ref<std::string const&>().empty()) return *title;
  Json const* url = member(item, "post_url");
  return url != nullptr && url->is_string() ? url->get<std::string>() : "";
}

}  // namespace

std::vector<ItemResult> download_batch(std::vector<Json> const& items, fs::path const& output_root, bool overwrite,
                                       platform::Extractor& extractor, tasks::Progress& progress,
                                       ItemEnded const& item_ended) {
  BatchRun run(output_root, overwrite, extractor, progress);
  for (size_t at = 0; at < items.size(); ++at) {
    if (progress.cancelled()) {
      run.fail(tasks::cancelled_item());
    } else {
      progress.set_item(static_cast<std::int64_t>(at + 1), static_cast<std::int64_t>(items.size()));
      progress.set_label(item_label(items[at]));
      progress.set_stage(tasks::STAGE_DOWNLOADING);
      run.handle(items[at]);
    }
    if (item_ended) item_ended(at, run.last());
  }
  return run.take();
}

}  // namespace plumora::download
