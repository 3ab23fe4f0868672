#include "tests/support/test_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace plumora {

namespace {

using namespace std::chrono_literals;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, DisplayCloser>;

// Windows come and go between listing and asking about them; such a request
// fails with BadWindow, which must not end the test as Xlib's default would.
int ignore_error(Display*, XErrorEvent*) { return 0; }

Connection connect() {
  XSetErrorHandler(ignore_error);
  Connection display(XOpenDisplay(nullptr));
  if (!display) throw std::runtime_error("cannot open the test display");
  return display;
}

std::string window_title(Display* display, Window window) {
  Atom const utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom const net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> all;
  for (std::string& text : texts) all.push_back(text.data());
  all.push_back(nullptr);
  return all;
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
  // Display numbers far from the usual ones, tried at random: other test
  // runs on this machine start X servers too, and low numbers are contested.
  std::random_device random;
  std::uniform_int_distribution<int> pick(1000, 29999);
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string const display = ":" + std::to_string(pick(random));
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv{"Xvfb",
                                  display,
                                  "-displayfd",
                                  std::to_string(pipe_ends[1]),
                                  "-screen",
                                  "0",
                                  std::to_string(width) + "x" + std::to_string(height) + "x24",
                                  "-nolisten",
                                  "tcp",
                                  "-noreset"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto args = pointers(argv);
    int const failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (failed != 0) {
      close(pipe_ends[0]);
      throw std::runtime_error("cannot start Xvfb");
    }
    // The server writes its number once it listens; a taken number ends it.
    std::string number;
    char c = 0;
    while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_ends[0]);
    if (!number.empty()) {
      setenv("DISPLAY", (":" + number).c_str(), 1);
      return;
    }
    waitpid(pid_, nullptr, 0);
  }
  throw std::runtime_error("no free display number for Xvfb");
}

VirtualDisplay::~VirtualDisplay() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

Screenshot capture_screen(int left, int top, int width, int height) {
  Connection const display = connect();
  XImage* image =
      XGetImage(display.get(), DefaultRootWindow(display.get()), left, top, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("cannot read the screen");
  Screenshot shot{width, height, {}};
  shot.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned long const pixel = XGetPixel(image, x, y);
      shot.pixels.push_back({static_cast<std::uint8_t>((pixel & image->red_mask) >> 16),
                             static_cast<std::uint8_t>((pixel & image->green_mask) >> 8),
                             static_cast<std::uint8_t>(pixel & image->blue_mask)});
    }
  }
  XDestroyImage(image);
  return shot;
}

bool shows_other_than(WindowFacts const& window, platform::Colour background, WindowFacts const* cover) {
  Screenshot const shot = capture_screen(window.left, window.top, window.width, window.height);
  auto const hidden = [&](int x, int y) {
    return cover != nullptr && x >= cover->left && x < cover->left + cover->width && y >= cover->top &&
           y < cover->top + cover->height;
  };
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!hidden(window.left + x, window.top + y) && shot.at(x, y) != background) return true;
    }
  }
  return false;
}

namespace {

struct Shown {
  Window window;
  XWindowAttributes attributes;
};

// The shown top-level windows, bottom of the stack first.
std::vector<Shown> viewable_top_levels(Display* display) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Shown> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
      found.push_back({children[i], attributes});
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

std::vector<WindowFacts> shown_windows(std::optional<std::string> const& title) {
  Connection const connection = connect();
  Display* display = connection.get();
  std::vector<WindowFacts> found;
  for (auto const& [window, attributes] : viewable_top_levels(display)) {
    WindowFacts facts{window,           window_title(display, window), attributes.x, attributes.y, attributes.width,
                      attributes.height};
    if (title && facts.title != *title) continue;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0) {
      facts.min_width = hints.min_width;
      facts.min_height = hints.min_height;
    }
    found.push_back(facts);
  }
  return found;
}

std::vector<WindowFacts> wait_for_windows(std::string const& title, std::size_t count,
                                          std::chrono::milliseconds limit) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  std::vector<WindowFacts> found;
  do {
    found = shown_windows(title);
    if (found.size() >= count) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return found;
}

void close_window(unsigned long id) {
  Connection const connection = connect();
  Display* display = connection.get();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, id, False, NoEventMask, &event);
  XFlush(display);
}

std::vector<unsigned long> stacking_order() {
  Connection const connection = connect();
  std::vector<unsigned long> order;
  for (Shown const& shown : viewable_top_levels(connection.get())) order.push_back(shown.window);
  return order;
}

CoverWindow::CoverWindow(int left, int top, int width, int height) {
  Connection connection = connect();
  Display* display = connection.get();
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
  attributes.override_redirect = True;
  window_ = XCreateWindow(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixel | CWOverrideRedirect, &attributes);
  XMapRaised(display, window_);
  XSync(display, False);
  display_ = connection.release();
}

CoverWindow::~CoverWindow() {
  auto* display = static_cast<Display*>(display_);
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

void click_at(int x, int y) {
  Connection const connection = connect();
  Display* display = connection.get();
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(50ms);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(50ms);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

ChildProgram::ChildProgram(std::vector<std::string> const& argv, std::map<std::string, std::string> const& env,
                           std::filesystem::path const& error_file) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string const text = *entry;
    if (auto const equals = text.find('='); equals != std::string::npos) {
      vars[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (auto const& [name, value] : env) vars[name] = value;
  std::vector<std::string> entries;
  for (auto const& [name, value] : vars) entries.push_back(name + "=" + value);
  std::vector<std::string> args = argv;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(entries);
  int const failed = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + args[0]);
}

ChildProgram::~ChildProgram() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::optional<int> ChildProgram::wait_exit(std::chrono::milliseconds limit) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

bool ChildProgram::running() { return pid_ > 0 && !wait_exit(0ms).has_value(); }

}  // namespace plumora
