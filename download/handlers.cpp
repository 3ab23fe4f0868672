#include "download/handlers.h"

#include "collection/store.h"
#include "common/failure.h"
#include "common/failure_reason.h"
#include "common/path_text.h"
#include "common/text.h"
#include "common/values.h"
#include "download/batch_download.h"
#include "download/constants.h"
#include "download/item_fields.h"
#include "download/pinterest_download.h"
#include "engine/constants.h"
#include "engine/download_folder.h"
#include "engine/files.h"
#include "engine/output_folders.h"
#include "engine/written_paths.h"
#include "extractor/first_copy.h"
#include "history/history.h"
#include "platform/folder_chooser.h"
#include "platform/opener.h"

#include <optional>
#include <vector>

namespace plumora::download {

using api::ApiRequest;
using api::cancelled_reply;
using api::error_reply;
using api::ok_reply;
using api::Reply;
using api::ServiceState;
using engine::check_output_folder;
using engine::chooser_start_folder;
using engine::default_folder_list;
using engine::download_folder;
using engine::DownloadFolder;
using engine::FolderCheck;
using engine::FolderProblem;
using engine::MSG_FOLDER_NOT_ABSOLUTE;
using engine::MSG_FOLDER_NOT_WRITABLE;
using engine::resolved;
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
      // One nested value fails the whole request, but numbers, booleans and nulls are passed over:
      // ["a", 5, null] asks for "a" alone.
      if (key.is_array() || key.is_object()) throw std::invalid_argument("unhashable key in keys");
      if (key.is_string()) texts.push_back(key.get<std::string>());
    }
  } else {
    throw std::invalid_argument("keys is not a list");
  }
  return texts;
}

std::string text_member(Json const& row, std::string_view key) {
  Json const* value = member(row, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : "";
}

// What a new attempt at one item posts.
Json retry_of(std::string_view path, Json body) { return {{"path", path}, {"body", std::move(body)}}; }

// One item's end, as the history keeps it.
history::Record batch_record(std::string const& key, Json const& item, ItemResult const& result,
                             fs::path const& output_root) {
  return {.kind = history::KIND_CAPTURE,
          .source = text_member(item, "post_url"),
          .title = text_member(item, "title"),
          .site = text_member(item, "platform"),
          .outcome = result.outcome,
          .file = result.file,
          .reason = result.failure ? result.failure->error : std::string(),
          .retry = retry_of("/api/download", {{"keys", {key}}, {"output_dir", utf8_of(output_root)}})};
}

// The reply members of a batch; each file saved or found there becomes one
// the service wrote.
Json batch_reply(std::vector<Json> const& items, std::vector<ItemResult> const& results, ServiceState& service) {
  std::int64_t success = 0;
  std::int64_t skipped = 0;
  Json existing = Json::array();
  Json errors = Json::array();
  Json files = Json::array();
  for (size_t at = 0; at < results.size() && at < items.size(); ++at) {
    ItemResult const& result = results[at];
    if (result.file) service.written.add_file(*result.file);
    if (result.outcome == "done") {
      ++success;
      files.push_back(
          {{"post_id", stored_or_null(items[at], "post_id")}, {"path", utf8_of(*result.file)}, {"size", result.size}});
    } else if (result.outcome == "exists") {
      ++skipped;
      if (result.file) existing.push_back(utf8_of(*result.file));
    } else if (result.failure) {
      errors.push_back(to_json(*result.failure, {{"post_id", stored_or_null(items[at], "post_id")},
                                                 {"slide", stored_or_null(items[at], "slide_index")}}));
    }
  }
  return {{"success", success},
          {"skipped", skipped},
          {"existing", std::move(existing)},
          {"errors", std::move(errors)},
          {"files", std::move(files)}};
}

}  // namespace

tasks::Opening download_items_opening(ApiRequest const& request, ServiceState& service) {
  if (!request.body.is_object()) return {};
  try {
    return {tasks::media_count(service.store.count_present(requested_keys(request.body))), tasks::STAGE_DOWNLOADING};
  } catch (std::invalid_argument const&) {
    return {};  // the handler answers it
  }
}

tasks::Opening pinterest_video_opening(ApiRequest const& request, ServiceState& service) {
  if (!request.body.is_object()) return {};
  auto const found = service.store.copy_rows({text_or(request.body, "key", "")});
  if (found.empty()) return {};
  std::string label = text_or(found[0].second, "title", "");
  return {label.empty() ? text_or(found[0].second, "post_url", "") : std::move(label), tasks::STAGE_ANALYSING};
}

Reply download_items(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  std::vector<std::string> keys;
  std::vector<Json> items;
  for (auto& [key, row] : service.store.copy_rows(requested_keys(body))) {
    keys.push_back(key);
    items.push_back(std::move(row));
  }
  DownloadFolder const output = download_folder(text_or(body, "output_dir", ""), service);
  if (output.refused) return *output.refused;
  fs::path const output_root = resolved(output.folder);
  Json const* overwrite = member(body, "overwrite");
  if (items.empty()) return error_reply(400, std::string(MSG_NOTHING_SELECTED));

  extractor::FirstNeedExtractor extractor(service, request.progress());
  // Each item goes into the history as it ends, so that a batch cut short by
  // a crash keeps what was done.
  std::vector<ItemResult> const results =
      download_batch(items, output_root, overwrite != nullptr && is_true(*overwrite), extractor, request.progress(),
                     [&](std::size_t at, ItemResult const& result) {
                       service.history.add(batch_record(keys[at], items[at], result, output_root));
                     });
  Json reply = batch_reply(items, results, service);
  reply["output"] = utf8_of(output_root);
  return ok_reply(std::move(reply));
}

Reply download_pinterest_video(ApiRequest const& request, ServiceState& service) {
  Json const& body = request.object();
  std::string const key = text_or(body, "key", "");
  Json const* output_dir = member(body, "output_dir");
  if (!is_absent(output_dir) && !output_dir->is_string()) throw std::invalid_argument("output_dir is not a text");
  DownloadFolder const output = download_folder(is_absent(output_dir) ? "" : output_dir->get<std::string>(), service);
  if (output.refused) return *output.refused;
  std::optional<Json> item;
  if (auto found = service.store.copy_rows({key}); !found.empty()) item = std::move(found[0].second);
  if (!item) return error_reply(404, std::string(MSG_ITEM_NOT_FOUND));
  Json const* platform = member(*item, "platform");
  if (platform == nullptr || *platform != "pinterest") return error_reply(400, std::string(MSG_NOT_PINTEREST));

  history::Record record{
      .kind = history::KIND_PIN,
      .source = text_member(*item, "post_url"),
      .title = text_member(*item, "title"),
      .site = "pinterest",
      .outcome = history::OUTCOME_DONE,
      .retry = retry_of("/api/download-pinterest-video", {{"key", key}, {"output_dir", utf8_of(output.folder)}})};
  try {
    extractor::FirstNeedExtractor extractor(service, request.progress());
    fs::path const file = download_pinterest_media(*item, output.folder, extractor, request.progress());
    service.written.add_file(file);
    record.file = file;
    service.history.add(record);
    return ok_reply({{"output", utf8_of(file)}, {"size", fs::file_size(file)}});
  } catch (Cancelled const&) {
    record.outcome = history::OUTCOME_CANCELLED;
    record.reason = tasks::MSG_CANCELLED;
    service.history.add(record);
    return cancelled_reply();
  } catch (extractor::ExtractorNotInstalled const& missing) {
    return error_reply(422, missing.what(), missing.technical());
  } catch (std::exception const& failure) {
    record.outcome = history::OUTCOME_FAILED;
    record.reason = failure_reason(failure.what()).value_or(failure.what());
    service.history.add(record);
    return error_reply(422, with_offline_reason(MSG_VIDEO_FAILED, failure.what()), failure.what());
  }
}

Reply select_folder(ApiRequest const& request, ServiceState& service) {
  std::string const initial = text_or(request.object(), "initial", utf8_of(service.settings.download_root));
  try {
    std::optional<fs::path> const picked =
        platform::choose_folder(std::string(FOLDER_CHOOSER_TITLE), chooser_start_folder(initial));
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
    case FolderProblem::not_writable:
      return error_reply(400, ErrorCode::not_writable, std::string(MSG_FOLDER_NOT_WRITABLE), check.technical);
    case FolderProblem::none: break;
  }
  return ok_reply({{"path", utf8_of(check.folder)}});
}

api::Reply open_written_path(api::ApiRequest const& request, api::ServiceState& service) {
  Json const& body = request.object();
  fs::path const path = path_from_utf8(text_or(body, "path", ""));
  // Files of earlier runs are opened while the history names them.
  if (!path.is_absolute() || !(service.written.contains(path) || service.history.names(path))) {
    return error_reply(403, std::string(MSG_PATH_NOT_WRITTEN));
  }
  std::error_code ec;
  if (!fs::exists(path, ec)) return error_reply(404, std::string(MSG_PATH_GONE), utf8_of(path));
  try {
    // Only folders are opened: a file opened would run its handler, so it is
    // shown selected in its folder, asked to or not.
    if (fs::is_directory(path, ec)) {
      platform::open_in_file_manager(utf8_of(path));
    } else {
      platform::show_in_file_manager(utf8_of(path));
    }
  } catch (std::exception const& failure) {
    return error_reply(500, std::string(MSG_PATH_NOT_OPENED), failure.what());
  }
  return ok_reply({{"path", utf8_of(path)}});
}

}  // namespace plumora::download
