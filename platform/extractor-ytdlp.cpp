// TEMPORARY: replaced by the embedded yt-dlp bridge.
#include "platform/extractor.h"

#include "common/failure.h"

namespace {
class Unavailable : public Extractor {
 public:
  Json extract_info(std::string const&, Json const&) override { throw Failure("extractor not built yet"); }
  void download(std::string const&, Json const&) override { throw Failure("extractor not built yet"); }
  std::string version() override { return {}; }
};
}  // namespace

Extractor& ytdlp_extractor() {
  static Unavailable instance;
  return instance;
}
