#include "pinterest/diagnostic_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

namespace plumora::pinterest {

std::string local_timestamp() {
  std::time_t const now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool append_in_one_write(std::filesystem::path const& file, std::string_view bytes) {
  // O_APPEND makes the kernel place each write at the end as one piece.
  int const fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool const whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return whole;
}

}  // namespace plumora::pinterest
