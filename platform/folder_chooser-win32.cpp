#include "platform/folder_chooser.h"

#include "common/failure.h"
#include "common/path_text.h"

// windows.h first: the headers after it need its definitions.
#include <windows.h>

#include <shobjidl.h>

#include <thread>

namespace plumora::platform {

namespace {

// Releases a COM interface at the end of its scope.
template <typename Interface>
struct Held {
  Interface* pointer = nullptr;
  ~Held() {
    if (pointer != nullptr) pointer->Release();
  }
};

// The code is printed as an unsigned decimal: 0x80004005 becomes "[WinError 2147500037]" rather
// than a negative number.
[[noreturn]] void raise(HRESULT result, char const* step) {
  throw Failure("[WinError " + std::to_string(static_cast<unsigned long>(result)) + "] " + step, "OSError");
}

// Needs COM initialised on this thread. The Held locals release their interfaces on return or
// throw, so before the caller reaches CoUninitialize.
std::optional<std::filesystem::path> show_chooser(std::string const& title, std::filesystem::path const& start) {
  Held<IFileOpenDialog> dialog;
  HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.pointer));
  if (FAILED(result)) raise(result, "CoCreateInstance(FileOpenDialog)");
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.pointer->GetOptions(&options);
  dialog.pointer->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog.pointer->SetTitle(path_from_utf8(title).c_str());
  Held<IShellItem> start_item;
  // The start folder is optional: when it cannot be resolved, the dialog still opens, in a folder
  // of its own choice.
  if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&start_item.pointer)))) {
    dialog.pointer->SetFolder(start_item.pointer);
  }
  result = dialog.pointer->Show(nullptr);
  // Cancelling arrives as a failed HRESULT, so it must be told apart before the FAILED test.
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(result)) raise(result, "IFileOpenDialog::Show");
  Held<IShellItem> picked;
  result = dialog.pointer->GetResult(&picked.pointer);
  if (FAILED(result)) raise(result, "IFileOpenDialog::GetResult");
  PWSTR name = nullptr;
  result = picked.pointer->GetDisplayName(SIGDN_FILESYSPATH, &name);
  if (FAILED(result)) raise(result, "IShellItem::GetDisplayName");
  std::filesystem::path folder(name);
  // GetDisplayName allocates the name and leaves its release to the caller; the path holds its own
  // copy.
  CoTaskMemFree(name);
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> choose_folder(std::string const& title, std::filesystem::path const& start) {
  // Each chooser runs on a thread of its own in a single-threaded COM
  // apartment, as the dialog needs, so several may be open at once.
  std::optional<std::filesystem::path> picked;
  std::exception_ptr failure;
  std::thread([&] {
    HRESULT const result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    try {
      if (FAILED(result)) raise(result, "CoInitializeEx");
      picked = show_chooser(title, start);
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it is carried over the
      // join.
      failure = std::current_exception();
    }
    // Only a successful CoInitializeEx, S_FALSE included, may be balanced by CoUninitialize.
    if (SUCCEEDED(result)) CoUninitialize();
  }).join();
  if (failure) std::rethrow_exception(failure);
  return picked;
}

}  // namespace plumora::platform
