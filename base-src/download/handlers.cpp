#include "download/handlers.h"

#include "collection/store.h"
#include "common/failure.h"
#include "common/path_text.h"
#include "common/text.h"
#include "common/values.h"
#include "download/batch_download.h"
#include "download/files.h"
#include "download/output_folders.h"
#include "download/pinterest_download.h"
#include "download/settings.h"
#include "download/written_paths.h"
#include "platform/folder_chooser.h"
#include "platform/opener.h"
#include "platform/paths.h"

#include <optional>
#include <vector>

namespace plumora::download {

using api::ApiRequest;
using api::cancelled_reply;
using api::error_reply;
using api::ok_reply;
using api::Reply;
using api::ServiceState;
using tasks::Cancelled;

namespace fs = std::filesystem;

namespace {

// The keys of a batch request, as texts. A text is read character by
// character and an object by its member names, as a list would be; arrays
// and objects inside the list and other scalars are no list of keys.
std::vector<std::string> requested_keys(Json const& body) {
  Json const* keys = member(body, "keys");
  std::vector<std::string> texts;
  if (is_absent(keys)) return texts;
  if (keys->is_string()) {
    for (char32_t const c : to_code_points(keys->get<std::string>())) texts.push_back(to_utf8(std::u32string(1, c)));
  } else if (keys->is_object()) {
    for (auto const& [name, value] : keys->items()) texts.push_back(name);
  } else if (keys->is_array()) {
    for (Json const& key : *keys) {
      if (key.is_array() || key.is_object()) throw std::invalid_argument("unhashable key in keys");
      if (key.is_string()) texts.push_back(key.get<std::string>());
    }
  } else {
    throw std::invalid_argument("keys is not a list");
  }
  return texts;
}

std::vector<Json> copy_items(collection::Store const& store, std::vector<std::string> const& keys) {
  std::vector<Json> copies;
  for (auto& [key, row] : store.copy_rows(keys)) copies.push_back(std::move(row));
  return copies;
}

}  // namespace

Reply download_items(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  std::vector<Json> const items = copy_items(service.store, requested_keys(body));
  std::string const output_text = strip_spaces(text_or(body, "output_dir", ""));
  if (auto refused = refused_output_folder(output_text)) return *refused;
  fs::path const output_root =
      resolved(output_text.empty() ? service.settings.download_root : platform::expand_home(output_text));
  Json const* overwrite = member(body, "overwrite");
  if (items.empty()) return error_reply(400, std::string(MSG_NOTHING_SELECTED));

  BatchOutcome outcome = download_batch(items, output_root, overwrite != nullptr && is_true(*overwrite),
                                        service.extractor, request.progress());
  for (Json const& file : outcome.files) service.written.add_file(file["path"].get<std::string>());
  return ok_reply({{"success", outcome.success},
                   {"skipped", outcome.skipped},
                   {"errors", std::move(outcome.errors)},
                   {"files", std::move(outcome.files)},
                   {"output", utf8_of(output_root)}});
}

Reply download_pinterest_video(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  std::string const key = text_or(body, "key", "");
  Json const* output_dir = member(body, "output_dir");
  fs::path output_root = service.settings.download_root;
  if (!is_absent(output_dir)) {
    if (!output_dir->is_string()) throw std::invalid_argument("output_dir is not a text");
    std::string const output_text = output_dir->get<std::string>();  // neither trimmed nor ~-expanded here
    if (auto refused = refused_output_folder(output_text)) return *refused;
    output_root = output_text;
  }
  std::optional<Json> item;
  if (auto found = service.store.copy_rows({key}); !found.empty()) item = std::move(found[0].second);
  if (!item) return error_reply(404, std::string(MSG_ITEM_NOT_FOUND));
  Json const* platform = member(*item, "platform");
  if (platform == nullptr || *platform != "pinterest") return error_reply(400, std::string(MSG_NOT_PINTEREST));

  try {
    fs::path const file = download_pinterest_media(*item, output_root, service.extractor, request.progress());
    service.written.add_file(file);
    return ok_reply({{"output", utf8_of(file)}, {"size", fs::file_size(file)}});
  } catch (Cancelled const&) {
    return cancelled_reply();
  } catch (std::exception const& failure) {
    return error_reply(422, std::string(MSG_VIDEO_FAILED), failure.what());
  }
}

Reply select_folder(ApiRequest const& request, ServiceState& service) {
  std::string const initial = text_or(request.object(), "initial", utf8_of(service.settings.download_root));
  try {
    std::optional<fs::path> const picked = platform::choose_folder(FOLDER_CHOOSER_TITLE, chooser_start_folder(initial));
    if (!picked) return ok_reply({{"cancelled", true}});
    return ok_reply({{"cancelled", false}, {"path", utf8_of(resolved(*picked))}});
  } catch (std::exception const& failure) {
    return error_reply(500, std::string(MSG_NO_FOLDER_CHOOSER), failure.what());
  }
}

// `default` is where downloads go without a choice, for the page to name it.
Reply default_folders(ApiRequest const&, ServiceState& service) {
  return ok_reply({{"folders", default_folder_list()}, {"default", utf8_of(service.settings.download_root)}});
}

Reply validate_output_folder(ApiRequest const& request, ServiceState&) {
  FolderCheck const check = check_output_folder(text_or(request.object(), "path", ""));
  switch (check.problem) {
    case FolderProblem::missing: return error_reply(400, std::string(MSG_NO_FOLDER));
    case FolderProblem::not_absolute: return error_reply(400, std::string(MSG_FOLDER_NOT_ABSOLUTE));
    case FolderProblem::not_writable: return error_reply(400, std::string(MSG_FOLDER_NOT_WRITABLE), check.technical);
    case FolderProblem::none: break;
  }
  return ok_reply({{"path", utf8_of(check.folder)}});
}

std::optional<Reply> refused_output_folder(std::string_view text) {
  if (!names_no_folder(text)) return std::nullopt;
  return error_reply(400, std::string(MSG_FOLDER_NOT_WRITABLE), NUL_IN_PATH);
}

api::Reply open_written_path(api::ApiRequest const& request, api::ServiceState& service) {
  Json const& body = request.object();
  fs::path const path = path_from_utf8(text_or(body, "path", ""));
  if (!path.is_absolute() || !service.written.contains(path)) {
    return error_reply(403, std::string(MSG_PATH_NOT_WRITTEN));
  }
  std::error_code ec;
  if (!fs::exists(path, ec)) return error_reply(404, std::string(MSG_PATH_GONE), utf8_of(path));
  Json const* select = member(body, "select");
  try {
    if (select != nullptr && is_true(*select) && !fs::is_directory(path, ec)) {
      platform::show_in_file_manager(utf8_of(path));
    } else {
      platform::open_in_file_manager(utf8_of(path));
    }
  } catch (std::exception const& failure) {
    return error_reply(500, std::string(MSG_PATH_NOT_OPENED), failure.what());
  }
  return ok_reply({{"path", utf8_of(path)}});
}

}  // namespace plumora::download
