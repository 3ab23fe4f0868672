#pragma once
#include <filesystem>

namespace plumora::server {

// The folder with the browser extension's files, searched anew on each call;
// the first candidate when none holds a manifest. Never fails.
[[nodiscard]] std::filesystem::path extension_folder();

}  // namespace plumora::server
