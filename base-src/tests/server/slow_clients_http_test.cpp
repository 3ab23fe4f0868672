// Clients that send their request heads a byte at a time, as a hostile page
// or program can, must neither use up the service's open files nor hold its
// threads for as long as they like.
#include "tests/support/service_process.h"
#include "tests/support/trickling_heads.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <vector>

namespace plumora::server {

namespace {

using std::chrono::seconds;

constexpr int SLOW_CLIENTS = 1020;

TEST(SlowClients, StatusAnswersWhileTheyTrickleInAndEachHeadMeetsItsDeadline) {
  TempDir home;
  // The service starts under the usual soft limit of 1,024 open files; the
  // test itself takes as many as it may.
  std::optional<ServiceProcess> service;
  if (!with_open_file_limit(1024, 2 * SLOW_CLIENTS + 100, [&] { service.emplace(home.path()); })) {
    GTEST_SKIP() << "the hard limit of open files is too low";
  }
  TricklingHeads const slow(SLOW_CLIENTS, seconds(2));

  httplib::Client client = service->client();
  client.set_connection_timeout(3);
  client.set_read_timeout(3);
  auto const health = client.Get("/api/health");
  ASSERT_TRUE(health) << "the service answered nothing while the slow clients were connected";
  EXPECT_EQ(health->status, 200);

  // Each slow head is refused once its deadline has passed, not sooner.
  std::vector<pollfd> waiting;
  for (int sock : slow.sockets()) waiting.push_back({sock, POLLIN, 0});
  size_t answered = 0;
  while (answered < waiting.size() && std::chrono::steady_clock::now() < slow.opened() + seconds(14)) {
    ::poll(waiting.data(), waiting.size(), 200);
    for (pollfd& entry : waiting) {
      if (entry.fd < 0 || entry.revents == 0) continue;
      char reply[16] = {};
      ssize_t const n = ::recv(entry.fd, reply, sizeof reply - 1, 0);
      EXPECT_GE(std::chrono::steady_clock::now() - slow.opened(), seconds(9)) << "cut before its deadline";
      EXPECT_EQ(std::string_view(reply, n > 12 ? 12 : 0), "HTTP/1.1 400");
      entry.fd = -1;
      ++answered;
    }
  }
  EXPECT_EQ(answered, waiting.size()) << "slow heads still open 14 s after they began";
}

}  // namespace

}  // namespace plumora::server
