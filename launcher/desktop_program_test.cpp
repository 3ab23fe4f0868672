// The real plumora program on a private X screen: splash, window, second
// launch, and the error dialog when WebKitGTK cannot be loaded. Runs in a
// network namespace of its own, since the program's service binds 8765.
#include "launcher/launcher.h"
#include "launcher/launcher_values.h"
#include "launcher/test_display.h"
#include "tests/support/service_process.h"

#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <fstream>

namespace plumora::launcher {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr platform::Colour WINDOW_COLOUR{0x08, 0x0B, 0x12};
std::string const WINDOW_TITLE = "Plumora 11.9.8";

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { display_ = std::make_unique<VirtualDisplay>(1920, 1080); }
  void TearDown() override { display_.reset(); }

 private:
  std::unique_ptr<VirtualDisplay> display_;
};

// One run of the program with a home folder of its own.
struct Launch {
  TempDir home;
  fs::path errors = home.path() / "stderr.txt";
  ChildProgram program;

  explicit Launch(std::vector<std::string> argv = {(build_dir() / "plumora").string()})
      : program(argv, {{"HOME", home.path().string()}}, errors) {}
};

std::optional<WindowFacts> find_new_window(std::vector<WindowFacts> const& windows,
                                           std::vector<WindowFacts> const& known) {
  for (WindowFacts const& window : windows) {
    bool seen = false;
    for (WindowFacts const& old : known) seen = seen || old.id == window.id;
    if (!seen) return window;
  }
  return std::nullopt;
}

// Whether the page has painted anything over the window's own background.
bool page_painted(WindowFacts const& window, std::chrono::milliseconds limit) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  do {
    Screenshot const shot = capture_screen(window.left, window.top, window.width, window.height);
    for (platform::Colour const& pixel : shot.pixels) {
      if (pixel != WINDOW_COLOUR) return true;
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool service_answers() {
  httplib::Client client("127.0.0.1", 8765);
  client.set_connection_timeout(1);
  auto const reply = client.Get("/api/health");
  return reply && reply->status == 200;
}

TEST(DesktopProgram, SplashThenWindowWithTitleSizeMinimumAndPage) {
  Launch launch;
  // The splash first: borderless, 620 × 360, centred.
  std::optional<WindowFacts> splash;
  auto const deadline = std::chrono::steady_clock::now() + 10s;
  while (!splash && std::chrono::steady_clock::now() < deadline) {
    for (WindowFacts const& window : shown_windows()) {
      if (window.width == 620 && window.height == 360) splash = window;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(splash.has_value());
  EXPECT_EQ(splash->left, 650);
  EXPECT_EQ(splash->top, 360);

  std::vector<WindowFacts> const windows = wait_for_windows(WINDOW_TITLE, 1, 15s);
  ASSERT_EQ(windows.size(), 1u);
  WindowFacts const& window = windows[0];
  EXPECT_EQ(window.width, 1500);
  EXPECT_EQ(window.height, 930);
  EXPECT_EQ(window.min_width, 1100);
  EXPECT_EQ(window.min_height, 720);
  EXPECT_EQ(shown_windows().size(), 1u) << "the splash is closed before the window opens";

  EXPECT_TRUE(service_answers());
  EXPECT_TRUE(fs::is_directory(launch.home.path() / ".velkaro" / "plumora"));
  EXPECT_TRUE(page_painted(window, 15s));

  close_window(window.id);
  EXPECT_EQ(launch.program.wait_exit(5s), std::optional<int>(0));
  EXPECT_FALSE(service_answers()) << "the service ends with the window";
}

TEST(DesktopProgram, SecondLaunchShowsTheFirstInstancesPage) {
  Launch first;
  std::vector<WindowFacts> const before = wait_for_windows(WINDOW_TITLE, 1, 15s);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(page_painted(before[0], 15s));

  Launch second;
  std::vector<WindowFacts> const both = wait_for_windows(WINDOW_TITLE, 2, 15s);
  ASSERT_EQ(both.size(), 2u);
  std::optional<WindowFacts> const window = find_new_window(both, before);
  ASSERT_TRUE(window.has_value());
  // Its own service ran its start-up and could not bind; the page it shows
  // comes from the first instance's service.
  EXPECT_TRUE(fs::is_directory(second.home.path() / ".velkaro" / "plumora"));
  EXPECT_TRUE(page_painted(*window, 15s));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(second.program.running());
  EXPECT_TRUE(first.program.running());

  close_window(window->id);
  EXPECT_EQ(second.program.wait_exit(5s), std::optional<int>(0));
  EXPECT_TRUE(first.program.running());
  EXPECT_TRUE(service_answers());
}

TEST(DesktopProgram, WindowOpensAllTheSameWhenTheServiceCannotStart) {
  TempDir home;
  // A file where the service makes its data folder: its start-up fails.
  std::ofstream(home.path() / ".velkaro") << "in the way";
  fs::path const errors = home.path() / "stderr.txt";
  ChildProgram program({(build_dir() / "plumora").string()}, {{"HOME", home.path().string()}}, errors);
  std::vector<WindowFacts> const windows = wait_for_windows(WINDOW_TITLE, 1, 15s);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_FALSE(service_answers());
  EXPECT_TRUE(program.running());
  // The service thread ended without a word about its failure.
  std::string const said = read_file(errors);
  EXPECT_EQ(said.find(".velkaro"), std::string::npos) << said;

  close_window(windows[0].id);
  EXPECT_EQ(program.wait_exit(5s), std::optional<int>(0));
}

// The file the dynamic loader gives for WebKitGTK here.
fs::path webkit_library_file() {
  void* library = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) library = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY);
  link_map* map = nullptr;
  if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) return {};
  return map->l_name;
}

TEST(DesktopProgram, ErrorDialogWhenTheWebViewCannotBeLoadedThenTheProgramEnds) {
  fs::path const library = webkit_library_file();
  ASSERT_FALSE(library.empty());
  // A private mount namespace where WebKitGTK's file is an empty one, as on
  // a machine with a broken install: loading it fails with the loader's text.
  Launch launch({"unshare", "-m", "sh", "-c", "mount --bind /dev/null \"$0\" && exec \"$1\"", library.string(),
                 (build_dir() / "plumora").string()});
  std::vector<WindowFacts> const dialogs = wait_for_windows("Plumora", 1, 15s);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(shown_windows(WINDOW_TITLE).empty());

  std::string const errors = read_file(launch.errors);
  auto const start = errors.find(ERROR_FIRST_LINE);
  auto const end = errors.find(ERROR_LAST_LINE);
  ASSERT_NE(start, std::string::npos) << errors;
  ASSERT_NE(end, std::string::npos) << errors;
  std::string const text = errors.substr(start, end + ERROR_LAST_LINE.size() - start);
  std::string const message = text.substr(ERROR_FIRST_LINE.size() + 2, text.size() - ERROR_FIRST_LINE.size() -
                                                                            ERROR_LAST_LINE.size() - 4);
  EXPECT_EQ(text, error_dialog_text(message));
  EXPECT_NE(message.find("libwebkit2gtk-4.1.so.0"), std::string::npos) << message;

  close_window(dialogs[0].id);
  EXPECT_EQ(launch.program.wait_exit(5s), std::optional<int>(0));
}

}  // namespace

}  // namespace plumora::launcher

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new plumora::launcher::DesktopEnvironment);
  return RUN_ALL_TESTS();
}
