// The status endpoints and the extension endpoints.
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <optional>

namespace plumora::server {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// A fresh home makes count and revision 0. The two health replies share their fixed values but
// differ in the rest: one gives the collection's state, the other the path of the data file. Whole
// objects are compared, so a member added to any of these replies has to be added here as well.
TEST(Status, RepliesCarryTheFixedValuesAndTheCollectionsState) {
  TempDir home;
  ServiceProcess service(home.path());
  httplib::Client client = service.client();
  EXPECT_EQ(
      json_of(client.Get("/api/health")),
      (Json{{"ok", true}, {"app", "plumora"}, {"version", "11.7"}, {"bridge", 2}, {"count", 0}, {"revision", 0}}));
  EXPECT_EQ(json_of(client.Get("/api/bridge/health")), (Json{{"ok", true},
                                                             {"app", "plumora"},
                                                             {"version", "11.7"},
                                                             {"bridge", 2},
                                                             {"data_file", service.data_file().string()}}));
  EXPECT_EQ(json_of(client.Get("/api/bridge/state")), (Json{{"ok", true}, {"count", 0}, {"revision", 0}}));
}

// Count and revision move separately. The steps build on each other: two rows give count 2 and
// revision 1, an empty add gives revision 2, and after that failed adds, a delete and a clear all
// leave the revision at 2.
TEST(Status, RevisionCountsSuccessfulAddsOnly) {
  TempDir home;
  ServiceProcess service(home.path());
  httplib::Client client = service.client();
  auto const state = [&] { return json_of(client.Get("/api/bridge/state")); };
  ASSERT_EQ(
      post_json(client, "/api/add", R"({"items":[{"media_url":"https://m/1"},{"media_url":"https://m/2"}]})")->status,
      200);
  EXPECT_EQ(state(), (Json{{"ok", true}, {"count", 2}, {"revision", 1}}));
  ASSERT_EQ(post_json(client, "/api/add", "{}")->status, 200);
  EXPECT_EQ(state()["revision"], 2) << "an add that inserted nothing still counts";
  // The two adds fail in different ways, items of the wrong kind with 400 and a width that is no
  // number with 500. Neither may leave a trace in the count or the revision.
  ASSERT_EQ(post_json(client, "/api/add", R"({"items":"x"})")->status, 400);
  ASSERT_EQ(post_json(client, "/api/add", R"({"items":[{"media_url":"https://m/3","width":"abc"}]})")->status, 500);
  EXPECT_EQ(state()["revision"], 2) << "refused adds do not count";
  EXPECT_EQ(state()["count"], 2) << "the row with the bad value is not added";
  // The key is read from the listing because the service makes it. Deleting that row lowers the
  // count from 2 to 1, and the revision stays as it was.
  Json const rows = json_of(client.Get("/api/items"));
  ASSERT_EQ(post_json(client, "/api/delete", Json{{"keys", {rows[0]["key"]}}}.dump())->status, 200);
  EXPECT_EQ(state(), (Json{{"ok", true}, {"count", 1}, {"revision", 2}}));
  ASSERT_EQ(post_json(client, "/api/clear", "")->status, 200);
  EXPECT_EQ(state(), (Json{{"ok", true}, {"count", 0}, {"revision", 2}}));
  // The health reply must give the same revision as the state reply, so a client may read either
  // of them.
  EXPECT_EQ(json_of(client.Get("/api/health"))["revision"], 2);
}

// A copy of the program in a folder laid out as a build tree (not packaged)
// or as an installed package (<prefix>/bin beside <prefix>/share/plumora).
class Extension : public ::testing::Test {
 protected:
  // Two separate folders, so that the user's data never mixes with the tree in which the program
  // looks for its extension.
  TempDir home;
  TempDir install;

  // Returns the path of the copied program, to be handed to ServiceProcess. The folder decides the
  // layout: "app" stands for a build tree, "bin" for an installed package.
  fs::path program_in(fs::path const& folder) { return copy_program_to(install.path() / folder); }
  // The content is an empty object, because for these tests it matters only that the manifest
  // exists, not what it says.
  void manifest_in(fs::path const& folder) { write_file(install.path() / folder / "manifest.json", "{}"); }
  // Creates just the templates folder, which with a program in "bin" gives the packaged layout. It
  // creates no extension folder, so each test decides which candidates exist.
  void packaged() { fs::create_directories(install.path() / "share" / "plumora" / "templates"); }

  Json info(ServiceProcess const& service) {
    httplib::Client client = service.client();
    return json_of(client.Get("/api/extension/info"));
  }
  // Gives a path in the install folder as text, the form in which the JSON replies hold it.
  std::string in_install(fs::path const& folder) { return (install.path() / folder).string(); }
};

TEST_F(Extension, NotPackagedWithoutAFolderGivesItsPathAnd404) {
  ServiceProcess service(home.path(), {}, program_in("app"));
  EXPECT_EQ(info(service), (Json{{"ok", false},
                                 {"path", in_install("app/extension")},
                                 {"manifest", in_install("app/extension/manifest.json")}}));
  httplib::Client client = service.client();
  auto const res = client.Post("/api/extension/open-folder");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(json_of(res), (Json{{"ok", false},
                                {"error", "Pasta da extensão não encontrada."},
                                {"code", "not_found"},
                                {"path", in_install("app/extension")}}));
}

// The opener must be given the very path the reply names. The record is awaited rather than read
// at once, because the opener runs as a process of its own.
TEST_F(Extension, AFolderBesideTheProgramIsFoundAndOpenedInTheFileManager) {
  auto const program = program_in("app");
  manifest_in("app/extension");
  ServiceProcess service(home.path(), {}, program);
  EXPECT_EQ(info(service)["ok"], true);
  EXPECT_EQ(info(service)["path"], in_install("app/extension"));
  httplib::Client client = service.client();
  auto const res = client.Post("/api/extension/open-folder");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json_of(res), (Json{{"ok", true}, {"path", in_install("app/extension")}}));
  EXPECT_TRUE(service.opener().wait_for(in_install("app/extension"))) << service.opener().recorded();
}

// The folder exists but is empty. It still counts as found, so ok is true, and the manifest path
// is given although no such file is there.
TEST_F(Extension, AFolderWithoutManifestIsTheFallbackAndCountsAsFound) {
  auto const program = program_in("app");
  fs::create_directories(install.path() / "app" / "extension");
  ServiceProcess service(home.path(), {}, program);
  EXPECT_EQ(info(service), (Json{{"ok", true},
                                 {"path", in_install("app/extension")},
                                 {"manifest", in_install("app/extension/manifest.json")}}));
}

// Both candidate folders exist, but the one under share/plumora has no manifest. A manifest
// therefore outweighs the order of the candidates, and the folder in bin is chosen.
TEST_F(Extension, PackagedTheFolderBesideTheExecutableWinsWhenOnlyItHasAManifest) {
  packaged();
  auto const program = program_in("bin");
  fs::create_directories(install.path() / "share" / "plumora" / "extension");
  manifest_in("bin/extension");
  ServiceProcess service(home.path(), {}, program);
  EXPECT_EQ(info(service)["path"], in_install("bin/extension"));
}

// Both candidates have a manifest here, so only their order decides, and share/plumora comes
// before the folder beside the executable.
TEST_F(Extension, PackagedTheUnpackedResourcesComeFirst) {
  packaged();
  auto const program = program_in("bin");
  manifest_in("share/plumora/extension");
  manifest_in("bin/extension");
  ServiceProcess service(home.path(), {}, program);
  EXPECT_EQ(info(service)["path"], in_install("share/plumora/extension"));
}

// With no candidate present, the reply falls back to the first one in the order,
// share/plumora/extension, and not to the folder beside the executable that an unpackaged program
// would name.
TEST_F(Extension, PackagedWithoutAnyFolderGivesTheUnpackedResourcesCandidate) {
  packaged();
  ServiceProcess service(home.path(), {}, program_in("bin"));
  EXPECT_EQ(info(service), (Json{{"ok", false},
                                 {"path", in_install("share/plumora/extension")},
                                 {"manifest", in_install("share/plumora/extension/manifest.json")}}));
}

TEST_F(Extension, WithoutXdgOpenOpeningAnswers500WithTheFailuresText) {
  auto const program = program_in("app");
  manifest_in("app/extension");
  TempDir empty_path;
  ServiceProcess service(home.path(), {{"PATH", empty_path.path().string()}}, program);
  httplib::Client client = service.client();
  auto const res = client.Post("/api/extension/open-folder");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(json_of(res), (Json{{"ok", false},
                                {"error", "Não consegui abrir o gerenciador de arquivos."},
                                {"technical", "[Errno 2] No such file or directory: 'xdg-open'"},
                                {"code", "internal"},
                                {"path", in_install("app/extension")}}));
  EXPECT_EQ(client.Get("/api/health")->status, 200);
}

// An opener in the working folder, reached by an empty or relative PATH
// entry, is never run: the search takes absolute folders only.
TEST_F(Extension, AnOpenerInTheWorkingFolderNeverRuns) {
  auto const program = program_in("app");
  manifest_in("app/extension");
  TempDir planted;
  fs::path const marker = planted.path() / "ran";
  write_file(planted.path() / "xdg-open", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(planted.path() / "xdg-open", fs::perms::owner_all);
  TempDir empty_path;
  fs::path const working = fs::current_path();
  fs::current_path(planted.path());
  std::optional<ServiceProcess> service;
  try {
    service.emplace(home.path(), std::map<std::string, std::string>{{"PATH", ":.:" + empty_path.path().string()}},
                    program);
  } catch (...) {
    fs::current_path(working);
    throw;
  }
  fs::current_path(working);
  httplib::Client client = service->client();
  auto const res = client.Post("/api/extension/open-folder");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(json_of(res)["technical"], "[Errno 2] No such file or directory: 'xdg-open'");
  EXPECT_FALSE(fs::exists(marker));
}

// The opener's exit status decides: a failed one is no "opening" answer. One
// still running after the wait (a file manager run in the foreground) is under way.
TEST_F(Extension, AnOpenerThatFailsIsReportedAndOneStillRunningCountsAsOpening) {
  struct Case {
    char const* script;
    int status;
    Json technical;
  } const cases[] = {
      {"echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", 500,
       "xdg-open exited with status 3: xdg-open: no method available for opening '" + in_install("app/extension") +
           "'"},
      {"kill -9 $$", 500, "xdg-open was ended by signal 9"},
      {"sleep 30", 200, nullptr},
  };
  auto const program = program_in("app");
  manifest_in("app/extension");
  for (auto const& c : cases) {
    TempDir fake;
    write_file(fake.path() / "xdg-open", std::string("#!/bin/sh\n") + c.script + "\n");
    fs::permissions(fake.path() / "xdg-open", fs::perms::owner_all);
    ServiceProcess service(home.path(), {{"PATH", fake.path().string() + ":/usr/bin:/bin"}}, program);
    httplib::Client client = service.client();
    auto const res = client.Post("/api/extension/open-folder");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.script;
    Json const body = json_of(res);
    if (c.technical.is_null()) {
      EXPECT_EQ(body, (Json{{"ok", true}, {"path", in_install("app/extension")}}));
    } else {
      EXPECT_EQ(body["error"], "Não consegui abrir o gerenciador de arquivos.");
      EXPECT_EQ(body["code"], "internal");
      EXPECT_EQ(body["technical"], c.technical);
    }
  }
}

}  // namespace

}  // namespace plumora::server
