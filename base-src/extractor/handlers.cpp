#include "extractor/handlers.h"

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

Json described(ServiceState& service) {
  auto const today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  Json info = describe_copy(service.extractor.loaded_copy(), today);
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

Reply extractor_update(ApiRequest const&, ServiceState& service) {
  bool updated = false;
  try {
    updated = service.extractor_updates.update(service.extractor, service.settings.extractor_dir, release_source());
  } catch (UpdateRefusal const& refusal) {
    return error_reply(422, refusal.what(), refusal.technical());
  }
  return ok_reply({{"updated", updated}, {"extractor", described(service)}});
}

Reply extractor_roll_back(ApiRequest const&, ServiceState& service) {
  try {
    if (!service.extractor_updates.roll_back(service.extractor, service.settings.extractor_dir)) {
      return error_reply(404, std::string(MSG_NO_EARLIER_VERSION));
    }
  } catch (std::exception const& failure) {
    return error_reply(422, std::string(MSG_ROLL_BACK_FAILED), failure.what());
  }
  return ok_reply({{"extractor", described(service)}});
}

}  // namespace plumora::extractor
