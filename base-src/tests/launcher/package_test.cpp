// The .deb as CPack builds it: its control fields, its layout once unpacked,
// and the unpacked programs finding their data and serving the page. Runs in
// a network namespace of its own (the service binds 8765).
#include "tests/support/service_process.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace plumora::launcher {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> run(std::string const& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (std::size_t const n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return output;
}

std::string quoted(fs::path const& path) { return "'" + path.string() + "'"; }

// One package built for the whole test program, and unpacked.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    auto const made = run("cpack --config " + quoted(build_dir() / "CPackConfig.cmake") + " -B " +
                          quoted(folder_->path()) + " >/dev/null 2>&1 && ls " + quoted(folder_->path()) + "/*.deb");
    ASSERT_TRUE(made.has_value());
    deb_ = new fs::path(made->substr(0, made->find('\n')));
    ASSERT_TRUE(run("dpkg-deb -x " + quoted(*deb_) + " " + quoted(root())).has_value());
  }
  static void TearDownTestSuite() {
    delete deb_;
    delete folder_;
  }
  static fs::path root() { return folder_->path() / "root"; }
  static fs::path deb() { return *deb_; }

 private:
  static inline TempDir* folder_ = nullptr;
  static inline fs::path* deb_ = nullptr;
};

// The package names in a Depends or Recommends field, without versions or alternatives.
std::set<std::string> depended_on(std::string const& field) {
  std::set<std::string> names;
  std::size_t at = 0;
  while (at < field.size()) {
    std::size_t const end = std::min(field.find_first_of(",|", at), field.size());
    std::string name = field.substr(at, end - at);
    name = name.substr(0, name.find('('));
    name.erase(0, name.find_first_not_of(" \n"));
    name.erase(name.find_last_not_of(" \n") + 1);
    if (!name.empty()) names.insert(name);
    at = end + 1;
  }
  return names;
}

TEST_F(Package, ControlNamesTheProgramAndTheRuntimeItNeeds) {
  auto const fields = run("dpkg-deb -f " + quoted(deb()) + " Package Version Architecture");
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(*fields, "Package: plumora\nVersion: 11.9.8\nArchitecture: amd64\n");
  auto const depends = run("dpkg-deb -f " + quoted(deb()) + " Depends");
  ASSERT_TRUE(depends.has_value());
  std::set<std::string> const names = depended_on(*depends);
  // The libraries the programs link, and what they reach only at run time:
  // the web view, the extractor, FFmpeg, the fallback font, xdg-open, gpgv.
  for (char const* needed :
       {"libgtk-3-0", "libcurl4", "libre2-9", "libutf8proc2", "libpython3.11", "libsimdjson14", "libcpp-httplib0.11",
        "libssl3", "libwebkit2gtk-4.1-0", "yt-dlp", "ffmpeg", "fonts-dejavu-core", "xdg-utils", "gpgv"}) {
    EXPECT_TRUE(names.contains(needed)) << needed << " missing from: " << *depends;
  }
  // Emoji in titles need a colour emoji font, and newer yt-dlp a JavaScript
  // runtime for some sites; the package asks for both.
  auto const recommends = run("dpkg-deb -f " + quoted(deb()) + " Recommends");
  ASSERT_TRUE(recommends.has_value());
  for (char const* wanted : {"fonts-noto-color-emoji", "nodejs"}) {
    EXPECT_TRUE(depended_on(*recommends).contains(wanted)) << wanted << " missing from: " << *recommends;
  }
  // Every dependency resolves from Debian 12's packages.
  EXPECT_TRUE(run("apt-get install -s " + quoted(deb()) + " >/dev/null 2>&1").has_value());
}

TEST_F(Package, UnpacksProgramsDataDesktopEntryAndIcon) {
  for (char const* program : {"usr/bin/plumora", "usr/bin/plumora-service", "usr/bin/instalar_desktop"}) {
    auto const status = fs::status(root() / program);
    EXPECT_TRUE(fs::is_regular_file(status)) << program;
    EXPECT_NE(status.permissions() & fs::perms::others_exec, fs::perms::none) << program;
  }
  for (char const* data : {"templates/index.html", "static/brand/velkaro_logo.png", "assets/velkaro_logo.png"}) {
    EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/plumora" / data)) << data;
  }
  EXPECT_FALSE(fs::exists(root() / "usr/share/plumora/assets/make_brand_images.sh"));

  std::string const entry = read_file(root() / "usr/share/applications/plumora.desktop");
  for (char const* line : {"[Desktop Entry]\n", "Type=Application\n", "Name=Plumora\n", "Exec=plumora\n",
                           "Icon=plumora\n", "StartupWMClass=plumora\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }
  // A 256 × 256 PNG where the icon theme looks for it.
  std::string const icon = read_file(root() / "usr/share/icons/hicolor/256x256/apps/plumora.png");
  ASSERT_GT(icon.size(), 24u);
  EXPECT_EQ(icon.substr(1, 3), "PNG");
  EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\1\0\0\0\1\0", 8));
}

// The installed service finds its folder chooser module: without a display
// the module loads and GTK reports the missing display.
TEST_F(Package, UnpackedServiceLoadsItsFolderChooserModule) {
  TempDir home;
  ServiceProcess service(home.path(), {{"DISPLAY", ""}}, root() / "usr/bin/plumora-service");
  httplib::Client client = service.client();
  auto const res = post_json(client, "/api/select-folder", "{}");
  ASSERT_TRUE(res);
  auto const reply = nlohmann::ordered_json::parse(res->body);
  EXPECT_EQ(reply["error"], "Não foi possível abrir o seletor de pastas.");
  EXPECT_NE(reply.value("technical", "").find("cannot open display"), std::string::npos) << reply;
}

TEST_F(Package, UnpackedServiceServesThePageAndImagesFromItsDataFolder) {
  TempDir home;
  ServiceProcess service(home.path(), {}, root() / "usr/bin/plumora-service");
  httplib::Client client = service.client();
  auto const page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, read_file(root() / "usr/share/plumora/templates/index.html"));
  auto const brand = client.Get("/static/brand/velkaro_logo.png");
  ASSERT_TRUE(brand);
  EXPECT_EQ(brand->status, 200);
  EXPECT_EQ(brand->body, read_file(root() / "usr/share/plumora/static/brand/velkaro_logo.png"));
}

TEST_F(Package, UnpackedDesktopProgramShowsItsLogoAndItsWindow) {
  VirtualDisplay display(1920, 1080);
  TempDir home;
  ChildProgram program({(root() / "usr/bin/plumora").string()}, {{"HOME", home.path().string()}},
                       home.path() / "stderr.txt");
  // The splash's logo came from the packaged assets: the mark's green shows
  // where the logo sits (the fallback text is white only).
  bool green = false;
  auto const deadline = std::chrono::steady_clock::now() + 10s;
  while (!green && std::chrono::steady_clock::now() < deadline) {
    Screenshot const shot = capture_screen(650, 360 + 54, 620, 105);
    for (platform::Colour const& pixel : shot.pixels) green = green || (pixel.green > 150 && pixel.red < 100);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(green);
  EXPECT_EQ(wait_for_windows("Plumora 11.9.8", 1, 15s).size(), 1u);
  httplib::Client client("127.0.0.1", 8765);
  auto const page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

}  // namespace

}  // namespace plumora::launcher
