#pragma once
// The media extractor (yt-dlp), run in-process. Options are one dictionary in
// the extractor's own names, built by one function per use.
#include "common/failure.h"
#include "common/json.h"

#include <cstddef>
#include <string>
#include <string_view>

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

class Extractor {
 public:
  virtual ~Extractor() = default;

  // Metadata of `url` without download, as plain JSON. Raises a Failure with
  // the extractor's own message and its error type name.
  [[nodiscard]] virtual Json extract_info(std::string const& url, Json const& options) = 0;

  // Downloads `url` as `options` say; raises like extract_info.
  virtual void download(std::string const& url, Json const& options) = 0;

  // The extractor's version text, empty when it reports none.
  [[nodiscard]] virtual std::string version() = 0;
};

// yt-dlp inside this process; one extractor instance per call. The interpreter
// starts on the first call; any number of threads may call at once.
[[nodiscard]] Extractor& ytdlp_extractor();

// Escapes the output-template syntax in literal text (a folder, a title), so
// that "100% real" names a file "100% real".
[[nodiscard]] std::string escape_output_template(std::string_view literal);

}  // namespace plumora::platform
