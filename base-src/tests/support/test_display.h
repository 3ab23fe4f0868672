#pragma once
// Tests' view of a desktop: a private X server (Xvfb), screenshots read
// pixel by pixel, and the top-level windows as the window system holds them.
#include "platform/desktop.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace plumora {

// Xvfb on a display number it picks itself; DISPLAY names it while it lives.
class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height);
  ~VirtualDisplay();
  VirtualDisplay(VirtualDisplay const&) = delete;
  VirtualDisplay& operator=(VirtualDisplay const&) = delete;

 private:
  pid_t pid_ = -1;
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<platform::Colour> pixels;
  [[nodiscard]] platform::Colour at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// What the screen shows in the given rectangle.
[[nodiscard]] Screenshot capture_screen(int left, int top, int width, int height);

struct WindowFacts {
  unsigned long id = 0;
  std::string title;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int min_width = 0;  // from WM_NORMAL_HINTS; 0 when not given
  int min_height = 0;
};

// Whether the screen within `window` shows any pixel other than `background`,
// leaving out the part that `cover` (a window above it) hides, when given.
[[nodiscard]] bool shows_other_than(WindowFacts const& window, platform::Colour background,
                                    WindowFacts const* cover = nullptr);

// The shown top-level windows, titled `title` or, with nullopt, all of them.
[[nodiscard]] std::vector<WindowFacts> shown_windows(std::optional<std::string> const& title = std::nullopt);

// Waits until at least `count` windows titled `title` are shown.
[[nodiscard]] std::vector<WindowFacts> wait_for_windows(std::string const& title, std::size_t count,
                                                        std::chrono::milliseconds limit);

// Asks a window to close, as a window manager's close button does.
void close_window(unsigned long id);

// The shown top-level windows from the bottom of the stack to its top.
[[nodiscard]] std::vector<unsigned long> stacking_order();

// A plain window of another program, shown over the given rectangle while it lives.
class CoverWindow {
 public:
  CoverWindow(int left, int top, int width, int height);
  ~CoverWindow();
  CoverWindow(CoverWindow const&) = delete;
  CoverWindow& operator=(CoverWindow const&) = delete;
  [[nodiscard]] unsigned long id() const { return window_; }

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

// A click of the first mouse button at a screen position, as a user makes it.
void click_at(int x, int y);

// A program run as a child, its standard error kept in a file.
class ChildProgram {
 public:
  ChildProgram(std::vector<std::string> const& argv, std::map<std::string, std::string> const& env,
               std::filesystem::path const& error_file);
  ~ChildProgram();
  ChildProgram(ChildProgram const&) = delete;
  ChildProgram& operator=(ChildProgram const&) = delete;

  // The exit status once the program has ended within `limit`.
  [[nodiscard]] std::optional<int> wait_exit(std::chrono::milliseconds limit);
  [[nodiscard]] bool running();
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace plumora
