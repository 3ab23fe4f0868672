#include "platform/child_process.h"

namespace plumora::platform {

void ChildProcess::read_lines(std::function<void(std::string_view)> const& on_line) {
  std::string pending;
  char buffer[4096];
  while (size_t const n = read_output(buffer, sizeof buffer)) {
    pending.append(buffer, n);
    size_t start = 0;
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      std::string_view line(pending.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      on_line(line);
      start = end + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) on_line(pending);
  finish_output();
}

}  // namespace plumora::platform
