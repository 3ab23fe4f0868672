#pragma once
// The media extractor (yt-dlp), run in-process. Options are one dictionary in
// the extractor's own names, built by one function per use.
#include "common/json.h"

#include <string>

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

// yt-dlp inside this process; one extractor instance per call.
[[nodiscard]] Extractor& ytdlp_extractor();

// Escapes the output-template syntax in literal text (a folder, a title).
[[nodiscard]] std::string escape_output_template(std::string const& literal);
