#include "social/handlers.h"

#include "common/path_text.h"
#include "common/text.h"
#include "common/values.h"
#include "download/handlers.h"
#include "download/written_paths.h"
#include "platform/paths.h"
#include "social/analysis.h"
#include "social/link_download.h"
#include "social/platforms.h"
#include "social/settings.h"

#include <optional>

namespace plumora::social {

using api::ApiRequest;
using api::cancelled_reply;
using api::error_reply;
using api::ok_reply;
using api::Reply;
using api::ServiceState;
using tasks::Cancelled;
using tasks::Progress;
using tasks::STAGE_ANALYSING;

namespace fs = std::filesystem;

namespace {

std::string pasted_link(Json const& body) { return strip_spaces(text_or(body, "url", "")); }

std::string text(std::string_view message) { return std::string(message); }

// A flag by its truth, `fallback` only when the member is missing.
bool flag_or(Json const& body, std::string_view key, bool fallback) {
  Json const* value = member(body, key);
  return value == nullptr ? fallback : is_true(*value);
}

struct Link {
  std::string url;  // normalised
  std::string platform;
};

// A link whose address the URL parser refuses (a stray bracket) is the
// user's typo: nothing is returned and `technical` says why.
std::optional<Link> read_link(std::string const& pasted, std::string& technical) {
  try {
    std::string url = normalize_social_url(pasted);
    std::string platform = detect_platform(url);
    return Link{std::move(url), std::move(platform)};
  } catch (std::exception const& failure) {
    technical = failure.what();
    return std::nullopt;
  }
}

fs::path output_folder(std::string const& folder, ServiceState const& service) {
  return folder.empty() ? service.settings.download_root : platform::expand_home(folder);
}

}  // namespace

Reply social_analyze(ApiRequest const& request, ServiceState& service) {
  std::string const pasted = pasted_link(request.object());
  if (pasted.empty()) return error_reply(400, text(MSG_NO_LINK));
  std::string technical;
  std::optional<Link> const link = read_link(pasted, technical);
  if (!link) return error_reply(400, text(MSG_BAD_LINK), technical);
  auto const& [url, platform] = *link;
  if (platform == UNKNOWN_PLATFORM) return error_reply(400, text(MSG_UNKNOWN_PLATFORM_LIST));
  Progress& progress = request.progress();
  progress.set_label(url);
  progress.set_stage(STAGE_ANALYSING);
  try {
    Json item = summarize_formats(probe_social_media(service.extractor, url, progress));
    item["platform"] = platform;
    item["post_url"] = url;
    item["url"] = url;
    return ok_reply({{"item", std::move(item)}});
  } catch (Cancelled const&) {
    return cancelled_reply();
  } catch (std::exception const& failure) {
    return error_reply(422, text(MSG_ANALYSIS_FAILED), failure.what());
  }
}

Reply social_download(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  std::string const pasted = pasted_link(body);
  LinkDownloadOptions const options{
      .quality = text_or(body, "quality", DEFAULT_QUALITY),
      .audio_only = flag_or(body, "audio_only", false),
      .speed_mode = flag_or(body, "speed_mode", true),
  };
  std::string const folder_text = strip_spaces(text_or(body, "output_dir", ""));
  if (auto refused = download::refused_output_folder(folder_text)) return *refused;
  fs::path const output_root = output_folder(folder_text, service);
  if (pasted.empty()) return error_reply(400, text(MSG_NO_LINK));
  std::string technical;
  std::optional<Link> const link = read_link(pasted, technical);
  if (!link) return error_reply(400, text(MSG_BAD_LINK), technical);
  auto const& [url, platform] = *link;
  if (platform == UNKNOWN_PLATFORM) return error_reply(400, text(MSG_UNKNOWN_PLATFORM));
  request.progress().set_label(url);
  try {
    fs::path const file =
        download_social_media(service.extractor, url, platform, output_root, options, request.progress());
    service.written.add_file(file);
    return ok_reply({{"platform", platform},
                     {"path", utf8_of(file)},
                     {"filename", utf8_of(file.filename())},
                     {"size", fs::file_size(file)}});
  } catch (Cancelled const&) {
    return cancelled_reply();
  } catch (std::exception const& failure) {
    return error_reply(422, text(MSG_DOWNLOAD_FAILED), failure.what());
  }
}

}  // namespace plumora::social
