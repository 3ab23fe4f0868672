#include "common/path_text.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "server/constants.h"
#include "server/extension_folder.h"
#include "server/handlers.h"
#include "server/service.h"

#include <fstream>
#include <sstream>

namespace plumora::server {

using api::ApiRequest;
using api::ok_reply;
using api::Reply;

namespace fs = std::filesystem;

namespace {

constexpr char const* APP_NAME = "plumora";
constexpr char const* SERVICE_VERSION = "11.7";
constexpr int BRIDGE_VERSION = 2;

}  // namespace

Reply index(ApiRequest const&, api::ServiceState& service) {
  // Read from disk on each request, so an edited page shows without a restart. Binary mode keeps
  // the bytes unchanged where text mode would translate line ends.
  std::ifstream in(service.settings.templates_dir / "index.html", std::ios::binary);
  if (!in) throw std::runtime_error("templates/index.html is missing");
  std::ostringstream page;
  page << in.rdbuf();
  return {200, {}, page.str()};
}

Reply health(ApiRequest const&, api::ServiceState& service) {
  return ok_reply({{"app", APP_NAME},
                   {"version", SERVICE_VERSION},
                   {"bridge", BRIDGE_VERSION},
                   {"count", service.store.item_count()},
                   {"revision", service.store.revision()}});
}

Reply bridge_health(ApiRequest const&, api::ServiceState& service) {
  return ok_reply({{"app", APP_NAME},
                   {"version", SERVICE_VERSION},
                   {"bridge", BRIDGE_VERSION},
                   {"data_file", utf8_of(service.settings.data_file)}});
}

Reply bridge_state(ApiRequest const&, api::ServiceState& service) {
  return ok_reply({{"count", service.store.item_count()}, {"revision", service.store.revision()}});
}

// Replies 200 even when the folder is missing: `ok` tells whether it exists, and the paths still
// show where it was expected.
Reply extension_info(ApiRequest const&, api::ServiceState&) {
  fs::path const folder = extension_folder();
  std::error_code ec;
  return {200,
          {{"ok", fs::is_directory(folder, ec)},
           {"path", utf8_of(folder)},
           {"manifest", utf8_of(folder / "manifest.json")}}};
}

Reply extension_open_folder(ApiRequest const&, api::ServiceState&) {
  fs::path const folder = extension_folder();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    Reply reply = api::error_reply(404, std::string(MSG_NO_EXTENSION_FOLDER));
    reply.body["path"] = utf8_of(folder);
    return reply;
  }
  try {
    platform::open_in_file_manager(utf8_of(folder));
  } catch (std::exception const& failure) {
    Reply reply = api::error_reply(500, std::string(MSG_FILE_MANAGER_FAILED), failure.what());
    reply.body["path"] = utf8_of(folder);
    return reply;
  }
  return ok_reply({{"path", utf8_of(folder)}});
}

}  // namespace plumora::server
