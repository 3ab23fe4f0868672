#pragma once
// The media extractor (yt-dlp): run in-process, or on Windows as a child
// process. Options are one dictionary in the extractor's own names, built by
// one function per use.
#include "common/failure.h"
#include "common/json.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumora::platform {

// The longest file name, in bytes of UTF-8, that a download's template gives:
// the usual file systems take 255, and yt-dlp appends to it while it works
// (".f<format id>" for each stream of a merge, ".part", "-Frag<n>", ".ytdl",
// ".temp"). Longer names are cut at their text fields.
inline constexpr std::size_t EXTRACTOR_NAME_BYTES = 200;

// A failure of the extractor itself: the message is its own text, the type its
// exception's name (such as "DownloadError"); the traceback is Python's
// formatted one, for diagnostics.
class ExtractorFailure : public Failure {
 public:
  ExtractorFailure(std::string const& message, std::string type, std::string traceback)
      : Failure(message, std::move(type)), traceback_(std::move(traceback)) {}
  [[nodiscard]] std::string const& traceback() const noexcept { return traceback_; }

 private:
  std::string traceback_;
};

// One progress report of a download, as the extractor's progress hook gives it.
struct DownloadReport {
  std::string status;       // "downloading", "finished" or "error"
  std::string filename;     // the file's final name
  std::string tmpfilename;  // the name it is written under meanwhile; empty when the same
  std::int64_t downloaded_bytes = 0;
  std::optional<std::int64_t> total_bytes;  // announced, else estimated
  std::optional<std::int64_t> fragment_index;
  std::optional<std::int64_t> fragment_count;
  std::string title;
};

// What a download tells while it runs. The calls come on the downloading
// thread or on the extractor's fragment threads, one at a time.
class DownloadWatch {
 public:
  virtual ~DownloadWatch() = default;
  // Each progress report; false stops the download, which then raises.
  virtual bool on_progress(DownloadReport const& report) = 0;
  // A postprocessor step ("Merger", "ExtractAudio", "MoveFiles"...), with
  // status "started" or "finished", on `file`; false stops as above.
  virtual bool on_postprocess(std::string_view postprocessor, std::string_view status, std::string_view file) = 0;
  // Given, as the download starts, a function that ends the download's child
  // processes (FFmpeg) from any thread; given nothing when the download ends.
  virtual void set_stopper(std::function<void()> stop) = 0;
  // Asked before each request the extractor makes, those of its metadata
  // steps before the first report included; true stops the download, which
  // then raises.
  [[nodiscard]] virtual bool stopped() = 0;
};

// Where the loaded yt-dlp came from: the copy the in-app update installed,
// the user's own (pip --user) or the system's package.
enum class ExtractorSource { updated, user, system };

struct ExtractorCopy {
  std::string version;
  ExtractorSource source = ExtractorSource::system;
  std::filesystem::path path;  // its package folder, or the zip application holding it
  std::string js_runtime;      // the node it is given for sites that need JavaScript, or empty
  // yt-dlp methods the glue replaces that this copy lacks (so the
  // replacement would do nothing); empty when all are there.
  std::vector<std::string> missing_internals;
};

class Extractor {
 public:
  virtual ~Extractor() = default;

  // Metadata of `url` without download, as plain JSON. Raises a Failure with
  // the extractor's own message and its error type name. `stopped`, when
  // given, is asked before each request the extractor makes; once it answers
  // true the call raises (type "DownloadCancelled") instead of going on.
  [[nodiscard]] virtual Json extract_info(std::string const& url, Json const& options,
                                          std::function<bool()> const& stopped = {}) = 0;

  // Downloads `url` as `options` say, reporting to `watch`; raises like
  // extract_info.
  virtual void download(std::string const& url, Json const& options, DownloadWatch& watch) = 0;

  // The extractor's version text, empty when it reports none.
  [[nodiscard]] virtual std::string version() = 0;

  // The copy in use.
  [[nodiscard]] virtual ExtractorCopy loaded_copy() = 0;

  // Runs `change` (such as putting a new copy in place) while no call runs,
  // then loads the newest usable copy again. Calls in flight finish on the
  // old copy first; calls made meanwhile wait and run on the new one.
  virtual void reload(std::function<void()> const& change) = 0;
};

// yt-dlp inside this process; one extractor instance per call. The interpreter
// starts on the first call; any number of threads may call at once. It loads
// the newest usable copy among the updated file (if set), the user's and the
// system's; a copy that fails to import gives way to the next. On Windows,
// where no Python is embedded, yt-dlp.exe runs once per call: the updated
// file if there is one, else the one on PATH.
[[nodiscard]] Extractor& ytdlp_extractor();

// The release asset the in-app update fetches, installed under that name: the
// zip application, or yt-dlp.exe on Windows.
[[nodiscard]] std::string_view extractor_program_name();

// The copy the in-app update installs; read at the first call and at each
// reload.
void set_updated_extractor_file(std::filesystem::path file);

// Loads the copy `file` outside this process (the zip application in a child
// Python, which makes an instance; yt-dlp.exe asked for its version) and
// returns its version; raises a Failure with its own text when it does not
// load. Nothing in this process changes.
[[nodiscard]] std::string probe_extractor_copy(std::filesystem::path const& file);

// Escapes the output-template syntax in literal text (a folder, a title), so
// that "100% real" names a file "100% real".
[[nodiscard]] std::string escape_output_template(std::string_view literal);

}  // namespace plumora::platform
