#include "engine/download_folder.h"

#include "engine/constants.h"
#include "engine/output_folders.h"

namespace plumora::engine {

using api::error_reply;

DownloadFolder download_folder(std::string_view text, api::ServiceState const& service) {
  FolderCheck const check = resolve_output_folder(text);
  switch (check.problem) {
    case FolderProblem::missing: return {service.settings.download_root};
    case FolderProblem::not_absolute: return {{}, error_reply(400, std::string(MSG_FOLDER_NOT_ABSOLUTE))};
    case FolderProblem::not_writable:
      return {{}, error_reply(400, ErrorCode::not_writable, std::string(MSG_FOLDER_NOT_WRITABLE), check.technical)};
    case FolderProblem::none: break;
  }
  return {check.folder};
}

}  // namespace plumora::engine
