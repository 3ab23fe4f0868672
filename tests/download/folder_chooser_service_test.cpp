// /api/select-folder with the real GTK chooser on a virtual display, driven by
// key presses as a user would.
#include "common/json.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

extern char** environ;

namespace {

// An Xvfb display of this test's own, ended with the test.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int number = 100 + getpid() % 500;; ++number) {
      if (!fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
        name_ = ":" + std::to_string(number);
        break;
      }
    }
    std::string const program = "/usr/bin/Xvfb";
    char const* argv[] = {program.c_str(), name_.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24", "-noreset", nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      throw std::runtime_error("cannot start Xvfb");
    }
    fs::path const socket = "/tmp/.X11-unix/X" + name_.substr(1);
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(socket)) throw std::runtime_error("Xvfb did not start");
  }
  ~VirtualDisplay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] std::string const& name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

// Runs an xdotool command line on `display`; false when it fails.
bool xdotool(std::string const& display, std::string const& arguments) {
  std::string const command = "DISPLAY=" + display + " timeout 20 xdotool " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

class FolderChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path() / "pick me");
    // GTK keeps its chooser settings in memory: no session bus in tests.
    service.emplace(home.path(), std::map<std::string, std::string>{{"DISPLAY", display.name()},
                                                                   {"GSETTINGS_BACKEND", "memory"}});
  }

  // Opens the chooser through the endpoint, lets `act` work on it, and
  // returns the endpoint's reply.
  Json choose(std::function<void()> const& act) {
    auto reply = std::async(std::launch::async, [this] {
      auto client = service->client();
      auto res = post_json(client, "/api/select-folder", Json{{"initial", home.path().string()}}.dump());
      return res ? Json::parse(res->body) : Json();
    });
    EXPECT_TRUE(xdotool(display.name(), "search --sync --onlyvisible --name 'Escolha onde salvar os arquivos' windowfocus --sync"));
    act();
    if (reply.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the chooser did not close";
      xdotool(display.name(), "key Escape");
    }
    return reply.get();
  }

  VirtualDisplay display;
  TempDir home;
  std::optional<ServiceProcess> service;
};

TEST_F(FolderChooserTest, EscapeCancelsTheChoice) {
  Json const reply = choose([&] { EXPECT_TRUE(xdotool(display.name(), "key Escape")); });
  EXPECT_EQ(reply, Json({{"ok", true}, {"cancelled", true}}));
}

TEST_F(FolderChooserTest, ATypedFolderIsPicked) {
  fs::path const wanted = home.path() / "pick me";
  Json const reply = choose([&] {
    EXPECT_TRUE(xdotool(display.name(), "type --delay 20 '" + wanted.string() + "/'"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(xdotool(display.name(), "key Return"));
  });
  EXPECT_EQ(reply, Json({{"ok", true}, {"cancelled", false}, {"path", fs::canonical(wanted).string()}}));
}

TEST_F(FolderChooserTest, StatusEndpointsAnswerWhileTheChooserIsOpen) {
  Json const reply = choose([&] {
    auto client = service->client();
    auto health = client.Get("/api/health");
    EXPECT_TRUE(health && health->status == 200);
    EXPECT_TRUE(xdotool(display.name(), "key Escape"));
  });
  EXPECT_EQ(reply["cancelled"], true);
}

}  // namespace
