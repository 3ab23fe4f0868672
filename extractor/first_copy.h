#pragma once
// The extractor as one request uses it: with no copy installed (Windows has
// no packaged yt-dlp), its first call installs the latest official release,
// checked as an update is, as a step of the request's task, and goes on.
#include "api/service_state.h"
#include "common/failure.h"
#include "platform/extractor.h"

#include <mutex>
#include <optional>
#include <string>

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

namespace plumora::extractor {

// No copy could be installed: the message is for the user, `technical` the
// cause (offline, a refused release...).
class ExtractorNotInstalled : public Failure {
 public:
  explicit ExtractorNotInstalled(std::string technical);
  [[nodiscard]] std::string const& technical() const noexcept { return technical_; }

 private:
  std::string technical_;
};

class FirstNeedExtractor : public platform::Extractor {
 public:
  // The install reports into `progress` and stops when it is cancelled.
  FirstNeedExtractor(api::ServiceState& service, tasks::Progress& progress);

  // Raise as the service's extractor does, ExtractorNotInstalled when no copy
  // could be installed, tasks::Cancelled when the install was cancelled.
  [[nodiscard]] Json extract_info(std::string const& url, Json const& options,
                                  std::function<bool()> const& stopped = {}) override;
  void download(std::string const& url, Json const& options, platform::DownloadWatch& watch) override;

  [[nodiscard]] std::string version() override;
  [[nodiscard]] platform::ExtractorCopy loaded_copy() override;
  void reload(std::function<void()> const& change) override;

 private:
  // Runs `call`; when there is no copy to run, installs one and runs it again.
  template <typename Call>
  auto with_copy(Call const& call);
  void install();

  api::ServiceState& service_;
  tasks::Progress& progress_;
  std::mutex install_lock_;
  // Why the install failed: later calls of the request (a batch's next
  // item) fail the same way at once. Guarded by install_lock_.
  std::optional<std::string> failed_;
};

}  // namespace plumora::extractor
