#include "extractor/handlers.h"

#include "common/failure_reason.h"
#include "extractor/install.h"
#include "extractor/messages.h"
#include "extractor/release.h"
#include "extractor/status.h"
#include "extractor/update.h"
#include "platform/extractor.h"

#include <chrono>

namespace plumora::extractor {

using api::ApiRequest;
using api::error_reply;
using api::ok_reply;
using api::Reply;
using api::ServiceState;

namespace {

// With no copy installed: "installed" false, no version, nothing to go back to.
Json described(ServiceState& service) {
  auto const today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  Json info;
  try {
    info = describe_copy(service.extractor.loaded_copy(), today);
    info["installed"] = true;
  } catch (platform::NoExtractorCopy const&) {
    info = {{"installed", false}, {"version", nullptr}, {"source", nullptr}, {"path", nullptr}};
  }
  info["can_roll_back"] = can_roll_back(installed_copy(service.settings.extractor_dir));
  info["last_check"] = service.extractor_updates.last_check();
  return info;
}

}  // namespace

Reply extractor_info(ApiRequest const&, ServiceState& service) {
  try {
    return ok_reply(described(service));
  } catch (std::exception const& failure) {
    return error_reply(422, std::string(MSG_NOT_LOADED), failure.what());
  }
}

tasks::Opening extractor_update_opening(ApiRequest const&, ServiceState&) {
  return {std::string(UPDATE_TASK_LABEL), STAGE_INSTALLING};
}

Reply extractor_update(ApiRequest const& request, ServiceState& service) {
  tasks::Progress& progress = request.progress();
  progress.set_label(std::string(UPDATE_TASK_LABEL));
  progress.set_stage(STAGE_INSTALLING);
  bool updated = false;
  try {
    updated =
        service.extractor_updates.update(service.extractor, service.settings.extractor_dir, release_source(), progress);
  } catch (UpdateRefusal const& refusal) {
    return error_reply(422, with_offline_reason(refusal.what(), refusal.technical()), refusal.technical());
  } catch (tasks::Cancelled const&) {
    return api::cancelled_reply();
  }
  return ok_reply({{"updated", updated}, {"extractor", described(service)}});
}

Reply extractor_roll_back(ApiRequest const&, ServiceState& service) {
  try {
    // False means that no installed copy exists, so nothing was touched; a rollback that was tried
    // and failed raises instead and gets 422.
    if (!service.extractor_updates.roll_back(service.extractor, service.settings.extractor_dir)) {
      return error_reply(404, std::string(MSG_NO_EARLIER_VERSION));
    }
  } catch (std::exception const& failure) {
    return error_reply(422, std::string(MSG_ROLL_BACK_FAILED), failure.what());
  }
  return ok_reply({{"extractor", described(service)}});
}

}  // namespace plumora::extractor
