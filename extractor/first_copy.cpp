#include "extractor/first_copy.h"

#include "extractor/messages.h"
#include "extractor/release.h"
#include "extractor/update.h"
#include "tasks/progress.h"

namespace plumora::extractor {

using platform::DownloadWatch;
using platform::ExtractorCopy;
using platform::NoExtractorCopy;

ExtractorNotInstalled::ExtractorNotInstalled(std::string technical)
    : Failure(std::string(MSG_NOT_INSTALLED), "ExtractorNotInstalled"), technical_(std::move(technical)) {}

FirstNeedExtractor::FirstNeedExtractor(api::ServiceState& service, tasks::Progress& progress)
    : service_(service), progress_(progress) {}

template <typename Call>
auto FirstNeedExtractor::with_copy(Call const& call) {
  try {
    return call();
  } catch (NoExtractorCopy const&) {
    // Raised before anything ran.
  }
  install();
  return call();
}

void FirstNeedExtractor::install() {
  // One install per request: its other threads (a batch's workers) wait,
  // then find the copy, or the failure, that it left.
  std::lock_guard const one_install(install_lock_);
  if (failed_) throw ExtractorNotInstalled(*failed_);
  std::string const stage = progress_.snapshot().stage;
  progress_.set_stage(STAGE_INSTALLING);
  try {
    service_.extractor_updates.install_first_copy(service_.extractor, service_.settings.extractor_dir, release_source(),
                                                  progress_);
  } catch (UpdateRefusal const& refusal) {
    failed_ = std::string(refusal.what()) + " " + refusal.technical();
    throw ExtractorNotInstalled(*failed_);
  }
  progress_.set_bytes(0, std::nullopt);
  progress_.set_stage(stage);
}

Json FirstNeedExtractor::extract_info(std::string const& url, Json const& options,
                                      std::function<bool()> const& stopped) {
  return with_copy([&] { return service_.extractor.extract_info(url, options, stopped); });
}

void FirstNeedExtractor::download(std::string const& url, Json const& options, DownloadWatch& watch) {
  with_copy([&] { service_.extractor.download(url, options, watch); });
}

std::string FirstNeedExtractor::version() {
  return with_copy([&] { return service_.extractor.version(); });
}

ExtractorCopy FirstNeedExtractor::loaded_copy() {
  return with_copy([&] { return service_.extractor.loaded_copy(); });
}

void FirstNeedExtractor::reload(std::function<void()> const& change) { service_.extractor.reload(change); }

}  // namespace plumora::extractor
