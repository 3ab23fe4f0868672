// The real plumora program on a private X screen: splash, window, second
// launch, links that leave the page, notifications, the question before
// closing while downloads run, and the error dialog when WebKitGTK cannot be
// loaded. Runs in a network namespace of its own, since the program's service
// binds 8765.
#include "collection/item.h"
#include "common/json.h"
#include "common/text.h"
#include "launcher/launcher.h"
#include "launcher/launcher_values.h"
#include "server/messages.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"
#include "tests/support/test_display.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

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

  explicit Launch(std::vector<std::string> argv = {(build_dir() / "plumora").string()},
                  std::map<std::string, std::string> env = {})
      : program(argv, with_home(std::move(env)), errors) {}

 private:
  std::map<std::string, std::string> with_home(std::map<std::string, std::string> env) const {
    env["HOME"] = home.path().string();
    return env;
  }
};

std::optional<std::size_t> stack_place(std::vector<unsigned long> const& order, unsigned long id) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == id) return i;
  }
  return std::nullopt;
}

// Whether `upper` is shown above `lower`.
bool above(unsigned long upper, unsigned long lower) {
  std::vector<unsigned long> const order = stacking_order();
  auto const up = stack_place(order, upper);
  auto const down = stack_place(order, lower);
  return up && down && *up > *down;
}

bool eventually(std::function<bool()> const& check, std::chrono::milliseconds limit) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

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
    if (shows_other_than(window, WINDOW_COLOUR)) return true;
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

bool splash_shown(WindowFacts const& splash) {
  for (WindowFacts const& window : shown_windows()) {
    if (window.id == splash.id) return true;
  }
  return false;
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
  auto const splash_seen = std::chrono::steady_clock::now();
  EXPECT_EQ(splash->left, 650);
  EXPECT_EQ(splash->top, 360);

  std::vector<WindowFacts> const windows = wait_for_windows(WINDOW_TITLE, 1, 15s);
  ASSERT_EQ(windows.size(), 1u);
  WindowFacts const& window = windows[0];
  EXPECT_EQ(window.width, 1500);
  EXPECT_EQ(window.height, 930);
  EXPECT_EQ(window.min_width, 1100);
  EXPECT_EQ(window.min_height, 720);
  // Until the page has drawn, the splash stays on screen above the window;
  // when it goes, the page is already there: never an empty window.
  if (splash_shown(*splash)) {
    EXPECT_TRUE(above(splash->id, window.id)) << "the splash stays on top";
  }
  ASSERT_TRUE(eventually([&] { return !splash_shown(*splash); }, 20s)) << "the splash goes once the page is drawn";
  // A loaded machine may take a frame or two to put the drawn page on screen.
  EXPECT_TRUE(eventually([&] { return shows_other_than(window, WINDOW_COLOUR, &*splash); }, 300ms))
      << "the page was drawn before the splash went";
  EXPECT_GE(std::chrono::steady_clock::now() - splash_seen, 900ms) << "the splash's stages are its minimum";

  EXPECT_TRUE(service_answers());
  EXPECT_TRUE(fs::is_directory(launch.home.path() / ".velkaro" / "plumora"));
  EXPECT_TRUE(page_painted(window, 15s));

  close_window(window.id);
  EXPECT_EQ(launch.program.wait_exit(5s), std::optional<int>(0));
  EXPECT_FALSE(service_answers()) << "the service ends with the window";
}

// One program per user: a second launch brings the running window above the
// one covering it and ends, without a splash, a service or a window of its own.
TEST(DesktopProgram, SecondLaunchBringsTheRunningWindowToTheFrontAndEnds) {
  Launch first;
  std::vector<WindowFacts> const windows = wait_for_windows(WINDOW_TITLE, 1, 15s);
  ASSERT_EQ(windows.size(), 1u);
  WindowFacts const window = windows[0];
  ASSERT_TRUE(page_painted(window, 15s));
  ASSERT_TRUE(eventually([] { return shown_windows().size() == 1; }, 20s)) << "the splash has gone";

  CoverWindow const cover(window.left, window.top, window.width, window.height);
  ASSERT_TRUE(above(cover.id(), window.id));
  Launch second;
  EXPECT_EQ(second.program.wait_exit(10s), std::optional<int>(0));
  EXPECT_TRUE(eventually([&] { return above(window.id, cover.id()); }, 3s)) << "the running window came to the front";
  EXPECT_EQ(shown_windows(WINDOW_TITLE).size(), 1u);
  EXPECT_FALSE(fs::exists(second.home.path() / ".velkaro")) << "the second launch started no service";
  EXPECT_TRUE(first.program.running());
  EXPECT_TRUE(service_answers());

  close_window(window.id);
  EXPECT_EQ(first.program.wait_exit(5s), std::optional<int>(0));
}

// A program that holds the claim but never answers, as a hung one would.
class SilentInstance {
 public:
  SilentInstance() : socket_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string const name = "plumora-desktop-" + std::to_string(getuid());
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: a NUL first
    auto const length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(socket_, 4) == 0;
  }
  ~SilentInstance() { ::close(socket_); }
  [[nodiscard]] bool bound() const { return bound_; }

 private:
  int socket_;
  bool bound_ = false;
};

TEST(DesktopProgram, ASecondLaunchWithoutAnAnswerSaysWhyInADialog) {
  SilentInstance const hung;
  ASSERT_TRUE(hung.bound());
  Launch launch;
  std::vector<WindowFacts> const dialogs = wait_for_windows("Plumora", 1, 15s);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(shown_windows(WINDOW_TITLE).empty());
  // The system's text (GLib's "Socket I/O timed out") only after the sentences, labelled.
  std::string const errors = read_file(launch.errors);
  std::string const label = "\n\n" + std::string(TECHNICAL_LABEL);
  auto const at = errors.find(INSTANCE_FIRST_LINE);
  auto const technical = errors.find(label);
  ASSERT_NE(at, std::string::npos) << errors;
  ASSERT_NE(technical, std::string::npos) << errors;
  auto const end = errors.find('\n', technical + label.size());
  std::string const system_text = errors.substr(technical + label.size(), end - technical - label.size());
  EXPECT_FALSE(system_text.empty());
  EXPECT_EQ(errors.substr(at, end - at), instance_dialog_text(system_text));
  close_window(dialogs[0].id);
  EXPECT_EQ(launch.program.wait_exit(5s), std::optional<int>(1));
}

// A copy of the program whose page is two links, each over half the window.
// Links of schemes the system browser must never be handed, in two rows
// across the top of the link page: new windows, then the same window.
std::vector<std::string> const OTHER_SCHEMES = {"javascript:void(0)", "file:///etc/passwd", "data:text/html,x",
                                                "smb://servidor/pasta", "plumora-teste://abrir"};

// A page of the program's own (its style sheet served beside it, as the
// service's policy asks) with a link to a new window on its left half, a
// link to another site on its right half, and the other schemes above.
struct LinkPage {
  TempDir folder;
  fs::path program = folder.path() / "plumora";
  LinkPage() {
    fs::copy_file(build_dir() / "plumora", program);
    std::string links;
    std::string css =
        "body{margin:0;background:#336699}a{position:fixed;display:block}"
        "#novo{left:0;top:30%;width:50%;height:70%}#mesma{right:0;top:30%;width:50%;height:70%}";
    for (std::size_t row = 0; row < 2; ++row) {
      for (std::size_t column = 0; column < OTHER_SCHEMES.size(); ++column) {
        std::string const id = "e" + std::to_string(row) + std::to_string(column);
        links += "<a id=\"" + id + "\" href=\"" + OTHER_SCHEMES[column] + "\"" +
                 (row == 0 ? " target=\"_blank\"" : "") + ">" + id + "</a>";
        css += "#" + id + "{left:" + std::to_string(column * 20) + "%;top:" + std::to_string(row * 10) +
               "%;width:20%;height:10%}";
      }
    }
    write_file(folder.path() / "static" / "links.css", css);
    write_file(folder.path() / "templates" / "index.html",
               "<!doctype html><html><head><link rel=\"stylesheet\" href=\"/static/links.css\"></head><body>" + links +
                   "<a id=\"novo\" href=\"https://example.org/novo\" target=\"_blank\">nova janela</a>"
                   "<a id=\"mesma\" href=\"http://example.org/mesma\">outro site</a></body></html>");
  }
};

bool shows_the_link_page(WindowFacts const& window) {
  Screenshot const shot = capture_screen(window.left + window.width / 4, window.top + window.height / 2, 1, 1);
  return shot.pixels[0] == platform::Colour{0x33, 0x66, 0x99};
}

TEST(DesktopProgram, LinksAwayFromThePageOpenInTheSystemBrowserAndTheWindowStays) {
  LinkPage const page;
  FakeOpener const opener;
  Launch launch({page.program.string()}, {{"PATH", opener.path_variable()}});
  std::vector<WindowFacts> const windows = wait_for_windows(WINDOW_TITLE, 1, 15s);
  ASSERT_EQ(windows.size(), 1u);
  WindowFacts const window = windows[0];
  ASSERT_TRUE(eventually([] { return shown_windows().size() == 1; }, 20s)) << "the splash has gone";
  ASSERT_TRUE(eventually([&] { return shows_the_link_page(window); }, 15s));

  // The other schemes first: none reaches the system browser.
  for (int row = 0; row < 2; ++row) {
    for (std::size_t column = 0; column < OTHER_SCHEMES.size(); ++column) {
      click_at(window.left + window.width * static_cast<int>(column * 2 + 1) / 10,
               window.top + window.height * (row * 2 + 1) / 20);
      std::this_thread::sleep_for(150ms);
    }
  }
  int const middle = window.top + window.height * 2 / 3;
  click_at(window.left + window.width / 4, middle);  // target=_blank: a new window
  EXPECT_TRUE(opener.wait_for("https://example.org/novo")) << opener.recorded();
  click_at(window.left + window.width * 3 / 4, middle);  // another site in the same window
  EXPECT_TRUE(opener.wait_for("http://example.org/mesma")) << opener.recorded();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(opener.recorded(), "https://example.org/novo\nhttp://example.org/mesma\n")
      << "only the http and https links went to the browser";
  EXPECT_TRUE(shows_the_link_page(window)) << "the window never left its page";
  EXPECT_EQ(shown_windows().size(), 1u) << "no window of its own for the link";

  close_window(window.id);
  EXPECT_EQ(launch.program.wait_exit(5s), std::optional<int>(0));
}

// The program on a home whose collection holds one image that the fixture
// server trickles for minutes, so that its download runs as a task for as
// long as a test needs.
class BusyProgram {
 public:
  BusyProgram() {
    fixture_.server.Get("/slow.jpg", [](httplib::Request const&, httplib::Response& res) {
      res.set_content_provider(std::size_t{1} << 30, "image/jpeg",
                               [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(25ms);
                                 std::string const piece(64 * 1024, 'x');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    fixture_.start();
    std::string const url = fixture_.url("/slow.jpg");
    row_ = {{"platform", "instagram"},
            {"post_id", "lento"},
            {"post_url", ""},
            {"source_page_url", ""},
            {"media_url", url},
            {"download_url", url},
            {"thumbnail", ""},
            {"media_type", "image"},
            {"width", 0},
            {"height", 0},
            {"quality", ""},
            {"slide_index", 1},
            {"title", "Lento"},
            {"author", ""},
            {"captured_at", 1700000000}};
    write_file(home_.path() / ".velkaro" / "plumora" / "captured_items.json", Json::array({row_}).dump());
    program_.emplace(std::vector<std::string>{(build_dir() / "plumora").string()},
                     std::map<std::string, std::string>{{"HOME", home_.path().string()}}, home_.path() / "stderr.txt");
  }
  ~BusyProgram() {
    program_.reset();  // its connections end, and with them the trickles
    fixture_.stop();
  }

  ChildProgram& program() { return *program_; }

  // The image's download as task `id`, answered (or cut off) on another thread.
  void start_download(std::string const& id) {
    Json const body = {{"keys", {collection::item_key(row_)}}, {"output_dir", out_.path().string()}, {"task_id", id}};
    download_ = std::async(std::launch::async, [body] {
      httplib::Client client("127.0.0.1", 8765);
      client.set_read_timeout(120s);
      (void)post_json(client, "/api/download", body.dump());
    });
  }

  // The task as /api/tasks lists it; null when it is not listed.
  static Json task(std::string const& id) {
    httplib::Client client("127.0.0.1", 8765);
    Json const listed = json_of(client.Get("/api/tasks"));
    if (!listed.contains("tasks")) return nullptr;
    for (Json const& entry : listed["tasks"]) {
      if (entry["id"] == id) return entry;
    }
    return nullptr;
  }

  static std::int64_t bytes_done(std::string const& id) {
    Json const entry = task(id);
    return entry.is_null() ? 0 : entry["bytes_done"].get<std::int64_t>();
  }

 private:
  FixtureServer fixture_;
  TempDir home_;
  TempDir out_;
  Json row_;
  std::optional<ChildProgram> program_;
  std::future<void> download_;
};

// The program's window once its page is drawn and the splash has gone.
std::optional<WindowFacts> ready_window() {
  std::vector<WindowFacts> const windows = wait_for_windows(WINDOW_TITLE, 1, 15s);
  if (windows.size() != 1 || !page_painted(windows[0], 15s)) return std::nullopt;
  if (!eventually([] { return shown_windows().size() == 1; }, 20s)) return std::nullopt;
  return windows[0];
}

// The question the window asks before it closes: a window of the same title.
std::optional<WindowFacts> close_question(WindowFacts const& window) {
  std::optional<WindowFacts> found;
  eventually(
      [&] {
        found = find_new_window(shown_windows(WINDOW_TITLE), {window});
        return found.has_value();
      },
      5s);
  return found;
}

// Clicks one of the question's two buttons, which share its bottom row:
// "Não" on the left, "Sim" on the right.
void answer(WindowFacts const& question, bool yes) {
  click_at(question.left + question.width * (yes ? 3 : 1) / 4, question.top + question.height - 15);
}

TEST(DesktopProgram, ClosingWhileADownloadRunsAsksFirstAndNoKeepsItAllRunning) {
  BusyProgram busy;
  std::optional<WindowFacts> const window = ready_window();
  ASSERT_TRUE(window);
  busy.start_download("baixa");
  ASSERT_TRUE(eventually([] { return BusyProgram::bytes_done("baixa") > 0; }, 10s));

  close_window(window->id);
  std::optional<WindowFacts> question = close_question(*window);
  ASSERT_TRUE(question) << "no question before closing";
  answer(*question, false);
  ASSERT_TRUE(eventually([&] { return shown_windows(WINDOW_TITLE).size() == 1; }, 5s)) << "the question stays";
  std::int64_t const before = BusyProgram::bytes_done("baixa");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(busy.program().running());
  EXPECT_EQ(shown_windows(WINDOW_TITLE)[0].id, window->id) << "the window stays";
  EXPECT_FALSE(BusyProgram::task("baixa")["ended"].get<bool>());
  EXPECT_GT(BusyProgram::bytes_done("baixa"), before) << "the download goes on";

  close_window(window->id);
  question = close_question(*window);
  ASSERT_TRUE(question) << "asked again";
  answer(*question, true);
  EXPECT_EQ(busy.program().wait_exit(5s), std::optional<int>(0));
}

// A task that has ended stays listed for a while; it holds nothing up.
TEST(DesktopProgram, ClosingOnceTheDownloadHasEndedClosesAtOnce) {
  BusyProgram busy;
  std::optional<WindowFacts> const window = ready_window();
  ASSERT_TRUE(window);
  busy.start_download("baixa");
  ASSERT_TRUE(eventually([] { return BusyProgram::bytes_done("baixa") > 0; }, 10s));
  httplib::Client client("127.0.0.1", 8765);
  ASSERT_EQ(json_of(post_json(client, "/api/cancel", R"({"task_id":"baixa"})")), Json({{"ok", true}}));
  ASSERT_TRUE(eventually([] { return BusyProgram::task("baixa").value("ended", false); }, 5s));

  close_window(window->id);
  EXPECT_EQ(busy.program().wait_exit(5s), std::optional<int>(0)) << "closed without a question";
}

// A page of the program's own that asks for notifications when clicked and
// shows the answer: green when granted, red otherwise.
struct NotifyingPage {
  TempDir folder;
  fs::path program = folder.path() / "plumora";
  NotifyingPage() {
    fs::copy_file(build_dir() / "plumora", program);
    // Its style and script served beside it, as the service's policy asks.
    write_file(folder.path() / "static" / "page.css", "body{margin:0;height:100vh;background:#336699}");
    write_file(folder.path() / "static" / "page.js",
               "document.body.addEventListener('click', () => Notification.requestPermission().then(p => "
               "document.body.style.background = p === 'granted' ? '#33AA33' : '#AA3333'));");
    write_file(folder.path() / "templates" / "index.html",
               "<!doctype html><html><head><link rel=\"stylesheet\" href=\"/static/page.css\"></head>"
               "<body><script src=\"/static/page.js\"></script></body></html>");
  }
};

platform::Colour centre_colour(WindowFacts const& window) {
  return capture_screen(window.left + window.width / 2, window.top + window.height / 2, 1, 1).pixels[0];
}

TEST(DesktopProgram, TheProgramsOwnPageIsGrantedNotifications) {
  NotifyingPage const page;
  Launch launch({page.program.string()});
  std::optional<WindowFacts> const window = ready_window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(eventually([&] { return centre_colour(*window) == platform::Colour{0x33, 0x66, 0x99}; }, 15s));
  click_at(window->left + window->width / 2, window->top + window->height / 2);
  EXPECT_TRUE(eventually(
      [&] {
        return centre_colour(*window) == platform::Colour{0x33, 0xAA, 0x33};
      },
      5s))
      << "the page's colour says the request was refused or never answered";

  close_window(window->id);
  EXPECT_EQ(launch.program.wait_exit(5s), std::optional<int>(0));
}

// Another program on the service's port, with a page that would ask for
// notifications; it records every request it gets.
class PortHolder {
 public:
  PortHolder() {
    server_.Get("/", [this](httplib::Request const&, httplib::Response& res) {
      ++requests_;
      res.set_content("<!doctype html><body onload=\"Notification.requestPermission()\">outro</body>", "text/html");
    });
    // Only SO_REUSEADDR: connections of earlier tests may linger in TIME_WAIT.
    server_.set_socket_options([](socket_t socket) {
      int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    bound_ = server_.bind_to_port("127.0.0.1", 8765);
    if (bound_) thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PortHolder() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] bool bound() const { return bound_; }
  [[nodiscard]] int requests() const { return requests_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::atomic<int> requests_{0};
  bool bound_ = false;
};

// The dialog of a program whose service could not start: shown instead of
// any window, its text also on standard error; closing it ends the program
// with status 1.
void expect_start_dialog(Launch& launch, std::string const& reason_start) {
  std::vector<WindowFacts> const dialogs = wait_for_windows("Plumora", 1, 15s);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(shown_windows(WINDOW_TITLE).empty());
  std::string const errors = read_file(launch.errors);
  std::string const first = std::string(START_FIRST_LINE) + "\n\n";
  std::string const label = "\n\n" + std::string(TECHNICAL_LABEL);
  auto const at = errors.find(first + reason_start);
  ASSERT_NE(at, std::string::npos) << errors;
  auto const technical = errors.find(label, at);
  ASSERT_NE(technical, std::string::npos) << errors;
  auto const end = errors.find('\n', technical + label.size());
  std::string const reason = errors.substr(at + first.size(), technical - at - first.size());
  std::string const system_text = errors.substr(technical + label.size(), end - technical - label.size());
  EXPECT_FALSE(system_text.empty());
  EXPECT_EQ(errors.substr(at, end - at), start_dialog_text(reason, system_text));
  close_window(dialogs[0].id);
  EXPECT_EQ(launch.program.wait_exit(5s), std::optional<int>(1));
}

TEST(DesktopProgram, APortHeldByAnotherProgramIsShownInADialogAndNoPageOpens) {
  PortHolder const holder;
  ASSERT_TRUE(holder.bound());
  Launch launch;
  expect_start_dialog(launch, replace_all(std::string(server::MSG_PORT_TAKEN), "{}", "8765"));
  EXPECT_EQ(holder.requests(), 0) << "the other program's page was opened";
}

// A data folder that cannot be made (a file in its place), or that takes no
// file (mounted read-only in a private mount namespace): nothing could be saved.
TEST(DesktopProgram, ADataFolderThatCannotBeWrittenIsShownInADialog) {
  std::string const reason_start = "Não foi possível criar a pasta de dados do Plumora, ou gravar nela: ";
  {
    Launch launch(
        {"sh", "-c", "printf 'in the way' >\"$HOME/.velkaro\" && exec \"$0\"", (build_dir() / "plumora").string()});
    expect_start_dialog(launch, reason_start);
  }
  {
    Launch launch({"unshare", "-m", "sh", "-c",
                   "d=$HOME/.velkaro/plumora && mkdir -p \"$d\" && mount --bind \"$d\" \"$d\" && "
                   "mount -o remount,bind,ro \"$d\" && exec \"$0\"",
                   (build_dir() / "plumora").string()});
    expect_start_dialog(launch, reason_start + (launch.home.path() / ".velkaro/plumora").string());
  }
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
  std::string_view const last_line = platform::window_repair_step();
  auto const start = errors.find(ERROR_FIRST_LINE);
  auto const end = errors.find(last_line);
  ASSERT_NE(start, std::string::npos) << errors;
  ASSERT_NE(end, std::string::npos) << errors;
  std::string const text = errors.substr(start, end + last_line.size() - start);
  std::string const message =
      text.substr(ERROR_FIRST_LINE.size() + 2, text.size() - ERROR_FIRST_LINE.size() - last_line.size() - 4);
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
