// The stand-alone service's folder chooser: GTK and its hundred libraries are
// loaded with the chooser module the first time a chooser is shown, so that a
// service that never shows one starts and idles without them.
#include "platform/folder_chooser.h"

#include "common/failure.h"
#include "platform/paths.h"

#include <dlfcn.h>

namespace plumora::platform {

namespace fs = std::filesystem;

using ChooseFolder = bool (*)(char const* title, char const* start, std::string* picked, std::string* error);

namespace {

// Beside the program in a build tree, under <prefix>/PLUMORA_MODULE_DIR when installed.
ChooseFolder load_chooser() {
  fs::path const program_folder = program_file().parent_path();
  std::string errors;
  for (fs::path const& folder : {program_folder, program_folder.parent_path() / PLUMORA_MODULE_DIR}) {
    fs::path const module = folder / PLUMORA_FOLDER_CHOOSER_MODULE;
    if (void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (void* entry = ::dlsym(handle, "plumora_choose_folder")) return reinterpret_cast<ChooseFolder>(entry);
    }
    errors += std::string(errors.empty() ? "" : "; ") + ::dlerror();
  }
  throw Failure("cannot load the folder chooser: " + errors, "OSError");
}

}  // namespace

std::optional<std::filesystem::path> choose_folder(std::string const& title, std::filesystem::path const& start) {
  static ChooseFolder const chooser = load_chooser();  // a failed load is tried again at the next call
  std::string picked;
  std::string error;
  if (chooser(title.c_str(), start.c_str(), &picked, &error)) return std::filesystem::path(picked);
  if (!error.empty()) throw Failure(error, "GtkError");
  return std::nullopt;
}

}  // namespace plumora::platform
