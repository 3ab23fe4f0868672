// The entry of the loadable folder chooser module: the stand-alone service
// loads GTK only when a chooser is first shown (folder_chooser-loaded.cpp).
#include "platform/folder_chooser.h"

#include <exception>
#include <string>

// True with `picked` set when a folder was picked; `error` is set when the
// chooser could not be shown.
extern "C" __attribute__((visibility("default"))) bool plumora_choose_folder(char const* title, char const* start,
                                                                             std::string* picked, std::string* error) {
  try {
    std::optional<std::filesystem::path> const folder = plumora::platform::choose_folder(title, start);
    if (folder) *picked = folder->string();
    return folder.has_value();
  } catch (std::exception const& failure) {
    *error = failure.what();
    return false;
  }
}
