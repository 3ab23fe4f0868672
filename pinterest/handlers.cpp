#include "pinterest/handlers.h"

#include "collection/store.h"
#include "common/failure.h"
#include "common/failure_reason.h"
#include "common/path_text.h"
#include "common/text.h"
#include "common/values.h"
#include "extractor/first_copy.h"
#include "pinterest/constants.h"
#include "pinterest/diagnostic_log.h"
#include "pinterest/link_analysis.h"
#include "pinterest/reanalysis.h"

namespace plumora::pinterest {

using api::ApiRequest;
using api::cancelled_reply;
using api::error_reply;
using api::ok_reply;
using api::Reply;
using api::ServiceState;
using tasks::Cancelled;
using tasks::Progress;
using tasks::STAGE_ANALYSING;

tasks::Opening link_task_opening(ApiRequest const& request, ServiceState&) {
  if (!request.body.is_object()) return {};
  return {strip_spaces(text_or(request.body, "url", "")), STAGE_ANALYSING};
}

tasks::Opening pins_task_opening(ApiRequest const& request, ServiceState& service) {
  if (!request.body.is_object()) return {};
  Json const* keys = member(request.body, "keys");
  if (keys == nullptr || !keys->is_array()) return {std::string(ALL_PINS_LABEL), STAGE_ANALYSING};
  std::vector<std::string> texts;
  for (Json const& key : *keys) {
    if (key.is_string()) texts.push_back(key.get<std::string>());
  }
  return {tasks::media_count(service.store.count_present(texts)), STAGE_ANALYSING};
}

namespace {

Json failures_json(std::vector<PinFailure> const& failures, char const* subject) {
  Json entries = Json::array();
  for (auto const& [name, failure] : failures) entries.push_back(to_json(failure, {{subject, name}}));
  return entries;
}

Json counts_json(PinCounts const& counts, char const* subject) {
  return {{"analyzed", counts.analyzed},
          {"videos", counts.videos},
          {"images", counts.images},
          {"errors", failures_json(counts.errors, subject)}};
}

}  // namespace

Reply pinterest_profile_context(ApiRequest const& request, ServiceState& service) {
  ContextProfile const profile = profile_context(service.store, text_or(request.object(), "url", ""));
  return ok_reply({{"url", profile.url},
                   {"captured", profile.captured},
                   {"unique_pins", profile.unique_pins},
                   {"images", profile.images},
                   {"videos", profile.videos},
                   {"pending", profile.pending}});
}

Reply pinterest_analyze_captured_page(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  // Only a list of keys narrows the scope; a `keys` of any other kind is ignored.
  Json const* keys = member(body, "keys");
  KeyFilter const filter = keys != nullptr && keys->is_array() ? key_filter(keys) : std::nullopt;
  extractor::FirstNeedExtractor extractor(service, request.progress());
  PageAnalysis const analysis =
      analyze_captured_page(service.store, extractor, text_or(body, "url", ""), filter, request.progress());
  Json counts = counts_json(analysis.counts, "post_url");
  return ok_reply({{"context_url", analysis.context_url},
                   {"pins_found", analysis.pins_found},
                   {"analyzed", counts["analyzed"]},
                   {"videos", counts["videos"]},
                   {"images", counts["images"]},
                   {"failed", analysis.counts.errors.size()},
                   {"errors", std::move(counts["errors"])}});
}

Reply analyze_url(ApiRequest const& request, ServiceState& service) {
  std::string const url = text_or(request.object(), "url", "");
  try {
    (void)checked_pinterest_link(url);
  } catch (Failure const& refusal) {
    return error_reply(400, refusal.what());
  }
  Progress& progress = request.progress();
  progress.set_label(url);
  progress.set_stage(STAGE_ANALYSING);
  LinkAnalysis analysis;
  try {
    extractor::FirstNeedExtractor extractor(service, progress);
    analysis =
        analyze_pinterest_link(service.store, extractor, service.settings.pinterest_diagnostic_file, url, progress);
  } catch (Cancelled const&) {
    return cancelled_reply();
  }
  if (analysis.item)
    return ok_reply({{"item", std::move(*analysis.item)}, {"diagnostic", std::move(analysis.diagnostic)}});
  if (analysis.fallback_item) {
    Reply reply = error_reply(422, with_offline_reason(MSG_FALLBACK_FOUND, analysis.technical), analysis.technical);
    reply.body["diagnostic"] = std::move(analysis.diagnostic);
    reply.body["fallback_item"] = std::move(*analysis.fallback_item);
    reply.body["fallback_available"] = true;
    return reply;
  }
  Reply reply = error_reply(422, with_offline_reason(MSG_NO_STRATEGY_WORKED, analysis.technical), analysis.technical);
  reply.body["diagnostic"] = std::move(analysis.diagnostic);
  reply.body["diagnostic_file"] = utf8_of(service.settings.pinterest_diagnostic_file);
  return reply;
}

Reply deep_analyze(ApiRequest const& request, ServiceState& service) {
  extractor::FirstNeedExtractor extractor(service, request.progress());
  DeepAnalysis const analysis =
      deep_analysis(service.store, extractor, key_list(member(request.object(), "keys")), request.progress());
  return ok_reply({{"updated", analysis.updated}, {"errors", failures_json(analysis.errors, "key")}});
}

Reply classify_pinterest(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  extractor::FirstNeedExtractor extractor(service, request.progress());
  return ok_reply(counts_json(classify_captured_pins(service.store, extractor, text_or(body, "mode", "pending"),
                                                     key_filter(member(body, "keys")), request.progress()),
                              "key"));
}

Reply pinterest_diagnostic(ApiRequest const&, ServiceState& service) {
  auto const& file = service.settings.pinterest_diagnostic_file;
  try {
    // A log that does not exist yet gives empty content with a success reply; one that is
    // unreadable or not UTF-8 ends in the 500 below.
    return ok_reply(
        {{"path", utf8_of(file)}, {"content", pinterest_diagnostic_tail(file, DIAGNOSTIC_TAIL_CHARACTERS)}});
  } catch (std::exception const& failure) {
    return error_reply(500, failure.what());
  }
}

}  // namespace plumora::pinterest
