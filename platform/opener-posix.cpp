#include "platform/opener.h"

#include "common/failure.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace plumora::platform {

void start_detached(std::vector<std::string> const& argv) {
  std::vector<char*> args;
  for (auto const& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int const error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) {
    throw Failure("[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + argv[0] + "'",
                  "OSError");
  }
  // Reaped in the background so that no zombie is left; its status is not looked at.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

void open_in_file_manager(std::string const& folder) { start_detached({"xdg-open", folder}); }

void open_in_browser(std::string const& url) { start_detached({"xdg-open", url}); }

}  // namespace plumora::platform
