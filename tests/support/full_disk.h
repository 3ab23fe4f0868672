#pragma once
// A disk that fills up: while one lives, the file size limit makes every
// write past `bytes` fail as ENOSPC would (with EFBIG), also for root. It
// holds for the whole process and the children it starts.
#include <sys/resource.h>

#include <csignal>

namespace plumora {

class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit const limit{bytes, before_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() { ::setrlimit(RLIMIT_FSIZE, &before_); }
  FullDisk(FullDisk const&) = delete;
  FullDisk& operator=(FullDisk const&) = delete;

 private:
  rlimit before_{};
};

}  // namespace plumora
