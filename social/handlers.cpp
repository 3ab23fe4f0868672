#include "social/handlers.h"

#include "common/failure_reason.h"
#include "common/path_text.h"
#include "common/text.h"
#include "common/values.h"
#include "engine/download_folder.h"
#include "engine/naming.h"
#include "engine/written_paths.h"
#include "extractor/first_copy.h"
#include "history/history.h"
#include "social/analysis.h"
#include "social/constants.h"
#include "social/link_download.h"
#include "social/list_download.h"
#include "social/platforms.h"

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

constexpr std::string_view LINK_DOWNLOAD_PATH = "/api/social/download";
constexpr std::string_view LIST_DOWNLOAD_PATH = "/api/social/download-list";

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
// user's typo: nothing is returned and `technical` says why. A link of no
// listed platform must be a web link.
std::optional<Link> read_link(std::string const& pasted, std::string& technical) {
  try {
    std::string url = normalize_social_url(with_web_scheme(pasted));
    std::string platform = detect_platform(url);
    if (platform == UNKNOWN_PLATFORM && !is_web_link(url)) return std::nullopt;
    return Link{std::move(url), std::move(platform)};
  } catch (std::exception const& failure) {
    technical = failure.what();
    return std::nullopt;
  }
}

Reply bad_link(std::string const& technical) {
  return technical.empty() ? error_reply(400, text(MSG_BAD_LINK)) : error_reply(400, text(MSG_BAD_LINK), technical);
}

LinkDownloadOptions download_choices(Json const& body) {
  return {
      .quality = text_or(body, "quality", DEFAULT_QUALITY),
      .audio_only = flag_or(body, "audio_only", false),
      .speed_mode = flag_or(body, "speed_mode", true),
  };
}

// The choices again, as a new attempt posts them.
Json retry_body(LinkDownloadOptions const& options, fs::path const& output_root) {
  return {{"quality", options.quality},
          {"audio_only", options.audio_only},
          {"speed_mode", options.speed_mode},
          {"output_dir", utf8_of(output_root)}};
}

// The site a link of no listed platform was analysed as, which the page
// sends back; asked of the extractor when it is not given.
std::string site_for_download(Json const& body, Link const& link, platform::Extractor& extractor, Progress& progress) {
  if (link.platform != UNKNOWN_PLATFORM) return link.platform;
  if (std::string const given = strip_spaces(text_or(body, "site", "")); !given.empty()) {
    return engine::safe_name(given);
  }
  Json const info = probe_social_media(extractor, link.url, progress);
  return engine::safe_name(site_of(text_or(info, "extractor_key", "")));
}

std::string reason_of(std::string const& technical) { return failure_reason(technical).value_or(technical); }

}  // namespace

tasks::Opening link_task_opening(ApiRequest const& request, ServiceState&) {
  if (!request.body.is_object()) return {};
  return {pasted_link(request.body), STAGE_ANALYSING};
}

tasks::Opening list_task_opening(ApiRequest const& request, ServiceState&) {
  if (!request.body.is_object()) return {};
  return {text_or(request.body, "title", std::string(DEFAULT_LIST_TITLE)), tasks::STAGE_DOWNLOADING};
}

Reply social_analyze(ApiRequest const& request, ServiceState& service) {
  std::string const pasted = pasted_link(request.object());
  if (pasted.empty()) return error_reply(400, text(MSG_NO_LINK));
  std::string technical;
  std::optional<Link> const link = read_link(pasted, technical);
  if (!link) return bad_link(technical);
  auto const& [url, platform] = *link;
  Progress& progress = request.progress();
  progress.set_label(url);
  progress.set_stage(STAGE_ANALYSING);
  try {
    extractor::FirstNeedExtractor extractor(service, progress);
    Json const info = probe_social_media(extractor, url, progress);
    std::string const site = platform == UNKNOWN_PLATFORM ? site_of(text_or(info, "extractor_key", "")) : platform;
    if (is_list(info)) {
      Json list = list_summary(info);
      list["platform"] = site;
      list["url"] = url;
      return ok_reply(std::move(list));
    }
    Json item = summarize_formats(info);
    item["platform"] = site;
    item["post_url"] = url;
    item["url"] = url;
    return ok_reply({{"kind", "item"}, {"item", std::move(item)}});
  } catch (Cancelled const&) {
    return cancelled_reply();
  } catch (extractor::ExtractorNotInstalled const& missing) {
    return error_reply(422, missing.what(), missing.technical());
  } catch (std::exception const& failure) {
    return error_reply(422, with_offline_reason(MSG_ANALYSIS_FAILED, failure.what()), failure.what());
  }
}

Reply social_download(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  std::string const pasted = pasted_link(body);
  LinkDownloadOptions const options = download_choices(body);
  engine::DownloadFolder const output = engine::download_folder(text_or(body, "output_dir", ""), service);
  if (output.refused) return *output.refused;
  if (pasted.empty()) return error_reply(400, text(MSG_NO_LINK));
  std::string technical;
  std::optional<Link> const link = read_link(pasted, technical);
  if (!link) return bad_link(technical);
  request.progress().set_label(link->url);
  Json retry = retry_body(options, output.folder);
  retry["url"] = link->url;
  history::Record record{.kind = history::KIND_LINK,
                         .source = link->url,
                         .title = text_or(body, "title", ""),
                         .site = link->platform,
                         .outcome = history::OUTCOME_DONE};
  try {
    extractor::FirstNeedExtractor extractor(service, request.progress());
    record.site = site_for_download(body, *link, extractor, request.progress());
    retry["site"] = record.site;
    record.retry = {{"path", LINK_DOWNLOAD_PATH}, {"body", retry}};
    fs::path const file =
        download_social_media(extractor, link->url, record.site, output.folder, options, request.progress());
    service.written.add_file(file);
    if (record.title.empty()) record.title = utf8_of(file.stem());
    record.file = file;
    service.history.add(record);
    return ok_reply({{"platform", record.site},
                     {"path", utf8_of(file)},
                     {"filename", utf8_of(file.filename())},
                     {"size", fs::file_size(file)}});
  } catch (Cancelled const&) {
    record.retry = {{"path", LINK_DOWNLOAD_PATH}, {"body", retry}};
    record.outcome = history::OUTCOME_CANCELLED;
    record.reason = tasks::MSG_CANCELLED;
    service.history.add(record);
    return cancelled_reply();
  } catch (extractor::ExtractorNotInstalled const& missing) {
    return error_reply(422, missing.what(), missing.technical());
  } catch (std::exception const& failure) {
    record.retry = {{"path", LINK_DOWNLOAD_PATH}, {"body", retry}};
    record.outcome = history::OUTCOME_FAILED;
    record.reason = reason_of(failure.what());
    service.history.add(record);
    return error_reply(422, with_offline_reason(MSG_DOWNLOAD_FAILED, failure.what()), failure.what());
  }
}

Reply social_download_list(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  LinkDownloadOptions const options = download_choices(body);
  engine::DownloadFolder const output = engine::download_folder(text_or(body, "output_dir", ""), service);
  if (output.refused) return *output.refused;
  std::string const pasted = pasted_link(body);
  if (pasted.empty()) return error_reply(400, text(MSG_NO_LINK));
  std::string technical;
  std::optional<Link> const link = read_link(pasted, technical);
  if (!link) return bad_link(technical);
  std::vector<ListEntry> entries;
  if (Json const* listed = member(body, "entries"); listed != nullptr && listed->is_array()) {
    for (Json const& entry : *listed) {
      if (!entry.is_object() || entries.size() == MAX_LIST_ENTRIES) continue;
      entries.push_back(
          {text_or(entry, "id", ""), text_or(entry, "title", ""), strip_spaces(text_or(entry, "link", ""))});
    }
  }
  if (entries.empty()) return error_reply(400, text(MSG_NO_ENTRIES));

  std::string const site = link->platform != UNKNOWN_PLATFORM
                               ? link->platform
                               : engine::safe_name(site_of(strip_spaces(text_or(body, "site", ""))));
  std::string const title = text_or(body, "title", DEFAULT_LIST_TITLE);
  fs::path const folder = output.folder / path_from_utf8(site) / path_from_utf8(engine::safe_name(title));
  request.progress().set_label(title);
  Json retry = retry_body(options, output.folder);
  retry["url"] = link->url;
  retry["site"] = site;
  retry["title"] = title;
  // Each entry goes into the history as it ends, so that a long list cut
  // short by a crash keeps what was done.
  auto const record = [&](EntryResult const& result) {
    retry["entries"] =
        Json::array({{{"id", result.entry.id}, {"title", result.entry.title}, {"link", result.entry.link}}});
    service.history.add({.kind = history::KIND_LIST_ENTRY,
                         .source = result.entry.link,
                         .title = result.entry.title,
                         .site = site,
                         .outcome = result.outcome,
                         .file = result.file,
                         .reason = result.failure ? result.failure->error : std::string(),
                         .retry = {{"path", LIST_DOWNLOAD_PATH}, {"body", retry}}});
  };
  extractor::FirstNeedExtractor extractor(service, request.progress());
  std::vector<EntryResult> const results =
      download_list(extractor, entries, site, folder, options, request.progress(), record);

  Json replies = Json::array();
  std::map<std::string_view, std::int64_t> counts{{"done", 0}, {"exists", 0}, {"failed", 0}, {"cancelled", 0}};
  for (EntryResult const& result : results) {
    ++counts[result.outcome];
    Json reply = {{"id", result.entry.id},
                  {"title", result.entry.title},
                  {"link", result.entry.link},
                  {"outcome", result.outcome}};
    if (result.file) {
      service.written.add_file(*result.file);
      reply["path"] = utf8_of(*result.file);
      std::error_code ec;
      reply["size"] = fs::file_size(*result.file, ec);
    }
    replies.push_back(result.failure ? to_json(*result.failure, std::move(reply)) : std::move(reply));
  }
  return ok_reply({{"folder", utf8_of(folder)},
                   {"done", counts["done"]},
                   {"exists", counts["exists"]},
                   {"failed", counts["failed"]},
                   {"cancelled", counts["cancelled"]},
                   {"results", std::move(replies)}});
}

}  // namespace plumora::social
