// Start-up of the stand-alone program: folders, the data file, the port, the
// browser opened after 1.2 s, and what survives a kill -9.
#include "tests/support/service_process.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace plumora::server {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

fs::path data_dir(fs::path const& home) { return home / ".velkaro" / "plumora"; }

TEST(Folders, AreCreatedWithTheDownloadsFallback) {
  TempDir without_downloads;
  { ServiceProcess service(without_downloads.path()); }
  EXPECT_TRUE(fs::is_directory(data_dir(without_downloads.path())));
  EXPECT_TRUE(fs::is_directory(data_dir(without_downloads.path()) / "diagnostics"));
  EXPECT_TRUE(fs::is_directory(without_downloads.path() / "Plumora"));
  EXPECT_FALSE(fs::exists(data_dir(without_downloads.path()) / "captured_items.json")) << "start-up writes no file";

  TempDir with_downloads;
  fs::create_directory(with_downloads.path() / "Downloads");
  { ServiceProcess service(with_downloads.path()); }
  EXPECT_TRUE(fs::is_directory(with_downloads.path() / "Downloads" / "Plumora"));
  EXPECT_FALSE(fs::exists(with_downloads.path() / "Plumora"));
}

TEST(Folders, ASecondStartWithEverythingPresentSucceeds) {
  TempDir home;
  fs::create_directory(home.path() / "Downloads");
  { ServiceProcess first(home.path()); }
  ServiceProcess second(home.path());
  httplib::Client client = second.client();
  EXPECT_EQ(client.Get("/api/health")->status, 200);
}

TEST(Folders, AFolderThatCannotBeMadeStopsTheStartWithOneLine) {
  struct Case {
    char const* name;
    char const* blocker;  // a file where a folder must go, below the home folder
  };
  Case const cases[] = {
      {"user data", ".velkaro"},
      {"download root", "Downloads"},  // an entry named Downloads that is a file
      {"diagnostics", ".velkaro/plumora/diagnostics"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    write_file(home.path() / c.blocker, "in the way");
    FinishedRun const run = run_until_exit(home.path());
    EXPECT_GT(run.exit_status, 0);
    EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1) << run.standard_error;
  }
}

TEST(Port, ASecondInstanceCannotShareThePortAndLeavesTheFirstAlone) {
  TempDir home;
  ServiceProcess first(home.path());
  // A temporary file as a save in progress would leave it: the second
  // instance must not clean it up under the first one's feet.
  fs::path const temporary = fs::path(first.data_file()).concat(".tmp");
  write_file(temporary, "[");
  FinishedRun const second = run_until_exit(home.path());
  EXPECT_GT(second.exit_status, 0);
  EXPECT_EQ(std::count(second.standard_error.begin(), second.standard_error.end(), '\n'), 1);
  EXPECT_NE(second.standard_error.find("8765"), std::string::npos) << second.standard_error;
  EXPECT_TRUE(fs::exists(temporary));
  httplib::Client client = first.client();
  EXPECT_EQ(client.Get("/api/health")->status, 200);
}

TEST(Port, HeldByAnotherProgramTheServiceEndsWithOneLine) {
  int const holder = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;  // connections of earlier tests may still linger in TIME_WAIT
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8765);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  TempDir home;
  FinishedRun const run = run_until_exit(home.path());
  ::close(holder);
  EXPECT_GT(run.exit_status, 0);
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1) << run.standard_error;
}

TEST(Browser, IsOpenedOnTheServiceAddressAbout1200msAfterStart) {
  TempDir home;
  ServiceProcess service(home.path());
  // Said at once, for a terminal user whose browser does not open.
  EXPECT_EQ(service.standard_output(), "Plumora em http://127.0.0.1:8765/\n");
  EXPECT_EQ(service.opener().recorded(), "") << "not before the timer ends";
  ASSERT_TRUE(service.opener().wait_for("http://127.0.0.1:8765/"));
  auto const elapsed = std::chrono::steady_clock::now() - service.started();
  EXPECT_GE(elapsed, std::chrono::milliseconds(1150));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(service.opener().recorded(), "http://127.0.0.1:8765/\n") << "opened once";
}

TEST(Browser, AMissingOpenerDoesNotStopTheService) {
  TempDir home;
  TempDir empty_path;
  ServiceProcess service(home.path(), {{"PATH", empty_path.path().string()}});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  httplib::Client client = service.client();
  EXPECT_EQ(client.Get("/api/health")->status, 200);
}

TEST(DataFile, RowsOfThePreviousRunAreListedFromTheFirstRequestWithRevisionZero) {
  TempDir home;
  write_file(data_dir(home.path()) / "captured_items.json",
             R"([{"platform":"instagram","post_id":"1","media_url":"https://m/1","captured_at":5},)"
             R"({"media_url":"https://m/2","captured_at":6,"custom":"kept"}])");
  ServiceProcess service(home.path());
  httplib::Client client = service.client();
  Json const state = json_of(client.Get("/api/bridge/state"));
  EXPECT_EQ(state, (Json{{"ok", true}, {"count", 2}, {"revision", 0}}));
  Json const rows = json_of(client.Get("/api/items"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["custom"], "kept");
  EXPECT_TRUE(rows[0]["key"].get<std::string>().starts_with("social::1:"));
  EXPECT_EQ(rows[1]["key"].get<std::string>().substr(0, 12), "instagram:1:");
}

TEST(DataFile, AnUnreadableFileIsKeptAsideAtTheFirstSave) {
  TempDir home;
  fs::path const file = data_dir(home.path()) / "captured_items.json";
  std::string const bom_file = "\xEF\xBB\xBF[{\"media_url\":\"https://m/old\"}]";
  write_file(file, bom_file);
  ServiceProcess service(home.path());
  httplib::Client client = service.client();
  EXPECT_EQ(json_of(client.Get("/api/items")), Json::array());
  EXPECT_EQ(read_file(file), bom_file) << "untouched until the first save";
  ASSERT_EQ(post_json(client, "/api/clear", "{}")->status, 200);
  EXPECT_EQ(read_file(file), "[]");
  int kept = 0;
  for (auto const& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with("captured_items.json.unreadable-")) {
      ++kept;
      EXPECT_EQ(read_file(entry.path()), bom_file);
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST(DataFile, ALeftoverTemporaryFileIsRemovedAtStart) {
  TempDir home;
  fs::path const file = data_dir(home.path()) / "captured_items.json";
  write_file(file, R"([{"media_url":"https://m/1"}])");
  write_file(fs::path(file).concat(".tmp"), "[{\"media_u");
  ServiceProcess service(home.path());
  EXPECT_FALSE(fs::exists(fs::path(file).concat(".tmp")));
  httplib::Client client = service.client();
  EXPECT_EQ(json_of(client.Get("/api/bridge/state"))["count"], 1);
}

TEST(Durability, ARowAnswered200SurvivesKillMinus9) {
  TempDir home;
  std::string key;
  {
    ServiceProcess service(home.path());
    httplib::Client client = service.client();
    auto const res = post_json(client, "/api/add", R"({"items":[{"media_url":"https://m/durable","title":"Ação"}]})");
    ASSERT_EQ(res->status, 200);
    service.kill_hard();
    Json const stored = Json::parse(read_file(service.data_file()));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["title"], "Ação");
  }
  ServiceProcess again(home.path());
  httplib::Client client = again.client();
  Json const rows = json_of(client.Get("/api/items"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["media_url"], "https://m/durable");
  // Deletes and clears answered 200 are as durable.
  ASSERT_EQ(post_json(client, "/api/delete", Json{{"keys", {rows[0]["key"]}}}.dump())->status, 200);
  again.kill_hard();
  EXPECT_EQ(read_file(again.data_file()), "[]");
}

}  // namespace

}  // namespace plumora::server
