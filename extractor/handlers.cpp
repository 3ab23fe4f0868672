#include "extractor/handlers.h"

#include "extractor/install.h"
#include "extractor/release.h"
#include "extractor/status.h"
#include "extractor/update.h"
#include "platform/extractor.h"
#include "server/service.h"

#include <chrono>

namespace plumora::extractor {

using api::ApiRequest;
using api::Reply;
using api::error_reply;
using api::ok_reply;
using server::Service;

namespace {

constexpr char const* MSG_NOT_LOADED = "O extrator não pôde ser carregado.";

Json described(Service& service) {
  auto const today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  Json info = describe_copy(service.extractor.loaded_copy(), today);
  info["can_roll_back"] = can_roll_back(installed_copy(service.settings.extractor_dir));
  info["last_check"] = service.extractor_updates.last_check();
  return info;
}

}  // namespace

Reply extractor_info(ApiRequest const&, Service& service) {
  try {
    return ok_reply(described(service));
  } catch (std::exception const& failure) {
    return error_reply(422, MSG_NOT_LOADED, failure.what());
  }
}

Reply extractor_update(ApiRequest const&, Service& service) {
  bool updated = false;
  try {
    updated = service.extractor_updates.update(service.extractor, service.settings.extractor_dir, release_source());
  } catch (UpdateRefusal const& refusal) {
    return error_reply(422, refusal.what(), refusal.technical());
  }
  return ok_reply({{"updated", updated}, {"extractor", described(service)}});
}

Reply extractor_roll_back(ApiRequest const&, Service& service) {
  try {
    if (!service.extractor_updates.roll_back(service.extractor, service.settings.extractor_dir)) {
      return error_reply(404, "Não há versão anterior do extrator para voltar.");
    }
  } catch (std::exception const& failure) {
    return error_reply(422, "Não foi possível voltar à versão anterior do extrator.", failure.what());
  }
  return ok_reply({{"extractor", described(service)}});
}

}  // namespace plumora::extractor
