#include "pinterest/handlers.h"

#include "collection/store.h"
#include "common/failure.h"
#include "common/path_text.h"
#include "common/values.h"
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

Reply pinterest_profile_context(ApiRequest const& request, ServiceState& service) {
  return ok_reply(profile_context(service.store, text_or(request.object(), "url", "")));
}

Reply pinterest_analyze_captured_page(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  // Only a list of keys narrows the scope; a `keys` of any other kind is ignored.
  Json const* keys = member(body, "keys");
  KeyFilter const filter = keys != nullptr && keys->is_array() ? key_filter(keys) : std::nullopt;
  return ok_reply(
      analyze_captured_page(service.store, service.extractor, text_or(body, "url", ""), filter, request.progress()));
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
    analysis = analyze_pinterest_link(service.store, service.extractor, service.settings.pinterest_diagnostic_file, url,
                                      progress);
  } catch (Cancelled const&) {
    return cancelled_reply();
  }
  if (analysis.item)
    return ok_reply({{"item", std::move(*analysis.item)}, {"diagnostic", std::move(analysis.diagnostic)}});
  if (analysis.fallback_item) {
    Reply reply = error_reply(422, std::string(MSG_FALLBACK_FOUND), analysis.technical);
    reply.body["diagnostic"] = std::move(analysis.diagnostic);
    reply.body["fallback_item"] = std::move(*analysis.fallback_item);
    reply.body["fallback_available"] = true;
    return reply;
  }
  Reply reply = error_reply(422, std::string(MSG_NO_STRATEGY_WORKED), analysis.technical);
  reply.body["diagnostic"] = std::move(analysis.diagnostic);
  reply.body["diagnostic_file"] = utf8_of(service.settings.pinterest_diagnostic_file);
  return reply;
}

Reply deep_analyze(ApiRequest const& request, ServiceState& service) {
  return ok_reply(
      deep_analysis(service.store, service.extractor, key_list(member(request.object(), "keys")), request.progress()));
}

Reply classify_pinterest(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  return ok_reply(classify_captured_pins(service.store, service.extractor, text_or(body, "mode", "pending"),
                                         key_filter(member(body, "keys")), request.progress()));
}

Reply pinterest_diagnostic(ApiRequest const&, ServiceState& service) {
  auto const& file = service.settings.pinterest_diagnostic_file;
  try {
    return ok_reply(
        {{"path", utf8_of(file)}, {"content", pinterest_diagnostic_tail(file, DIAGNOSTIC_TAIL_CHARACTERS)}});
  } catch (std::exception const& failure) {
    return error_reply(500, failure.what());
  }
}

}  // namespace plumora::pinterest
