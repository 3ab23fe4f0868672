// /api/select-folder with the real GTK chooser on a virtual display, driven by
// key presses as a user would.
#include "common/json.h"
#include "tests/support/service_process.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

// Runs an xdotool command line on the test display; false when it fails.
bool xdotool(std::string const& arguments) {
  std::string const command = "timeout 20 xdotool " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

class FolderChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path() / "pick me");
    // GTK keeps its chooser settings in memory: no session bus in tests.
    service.emplace(home.path(), std::map<std::string, std::string>{{"DISPLAY", std::getenv("DISPLAY")},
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
    EXPECT_TRUE(xdotool("search --sync --onlyvisible --name 'Escolha onde salvar os arquivos' windowfocus --sync"));
    act();
    if (reply.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the chooser did not close";
      xdotool("key Escape");
    }
    return reply.get();
  }

  VirtualDisplay display{1024, 768};
  TempDir home;
  std::optional<ServiceProcess> service;
};

TEST_F(FolderChooserTest, EscapeCancelsTheChoice) {
  Json const reply = choose([&] { EXPECT_TRUE(xdotool("key Escape")); });
  EXPECT_EQ(reply, Json({{"ok", true}, {"cancelled", true}}));
}

// The service starts and idles without GTK; it is loaded with the first chooser.
TEST_F(FolderChooserTest, GtkIsLoadedOnlyWhenAChooserIsFirstShown) {
  auto const maps_gtk = [&] {
    return read_file("/proc/" + std::to_string(service->pid()) + "/maps").find("libgtk-3") != std::string::npos;
  };
  auto client = service->client();
  for (auto const* path : {"/api/health", "/api/items", "/"}) (void)client.Get(path);
  EXPECT_FALSE(maps_gtk());
  EXPECT_EQ(choose([&] { EXPECT_TRUE(xdotool("key Escape")); })["cancelled"], true);
  EXPECT_TRUE(maps_gtk());
}

TEST_F(FolderChooserTest, ATypedFolderIsPicked) {
  fs::path const wanted = home.path() / "pick me";
  Json const reply = choose([&] {
    EXPECT_TRUE(xdotool("type --delay 20 '" + wanted.string() + "/'"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(xdotool("key Return"));
  });
  EXPECT_EQ(reply, Json({{"ok", true}, {"cancelled", false}, {"path", fs::canonical(wanted).string()}}));
}

TEST_F(FolderChooserTest, StatusEndpointsAnswerWhileTheChooserIsOpen) {
  Json const reply = choose([&] {
    auto client = service->client();
    auto health = client.Get("/api/health");
    EXPECT_TRUE(health && health->status == 200);
    EXPECT_TRUE(xdotool("key Escape"));
  });
  EXPECT_EQ(reply["cancelled"], true);
}

}  // namespace

}  // namespace plumora::download
