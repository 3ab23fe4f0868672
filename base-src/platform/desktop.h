#pragma once
// The desktop program's native windows: the splash, the web-view window and
// the error dialog. One implementation file per windowing toolkit; all of it
// runs on the thread that called start_desktop().
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plumora::platform {

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(Colour const&, Colour const&) = default;
};

// Straight (not premultiplied) RGBA pixels, rows top to bottom, no padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

struct TextFont {
  std::string family;
  int points = 0;
  bool bold = false;
};

struct SplashText {
  std::string text;
  Colour colour;
  TextFont font;
};

// A track with a filled part growing from its left edge.
struct SplashBar {
  int width = 0;
  int height = 0;
  Colour track;
  Colour fill;
};

struct SplashElement {
  std::variant<RgbaImage, SplashText, SplashBar> content;
  int space_above = 0;
  int space_below = 0;
};

// A borderless window at a fixed place whose elements are stacked from the
// top, each centred horizontally.
struct SplashLook {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  Colour background;
  std::vector<SplashElement> elements;
};

class SplashWindow {
 public:
  virtual ~SplashWindow() = default;
  // Replace the text of a SplashText element, by its index in the look.
  virtual void set_text(std::size_t element, std::string_view text) = 0;
  // Set the filled width of a SplashBar element, by its index in the look.
  virtual void set_fill(std::size_t element, int width) = 0;
  // Handles the pending window-system events and paints the window now,
  // without an event loop.
  virtual void draw() = 0;
  // Puts the splash above the program's other windows, where it stays.
  virtual void raise() = 0;
  virtual void close() = 0;
};

struct WebWindowLook {
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  Colour background;  // shown until the page paints
  // Where the toolkit has no web view (Win32 until WebView2 comes), the
  // window shows this text instead and hands `url` to the hooks'
  // open_elsewhere: the system browser shows the page.
  std::string notice;
};

// A question answered yes or no, with the words of its two buttons; an '_'
// marks the letter that presses a button from the keyboard.
struct Question {
  std::string text;
  std::string yes;
  std::string no;
};

// What the web-view window tells the program while it runs, on its thread.
struct WebWindowHooks {
  // Right after the window is on screen, before the page has drawn.
  std::function<void()> shown;
  // Once: when the window has drawn the page's first frame (or the error page
  // of an address that does not answer), or after `first_frame_limit`.
  std::function<void()> first_frame;
  std::chrono::milliseconds first_frame_limit{15000};
  // Whether the window itself may go to an address. One that it may not, and
  // every new window the page asks for, goes to `open_elsewhere` instead.
  std::function<bool(std::string const&)> stays_inside;
  std::function<void(std::string const&)> open_elsewhere;
  // Whether the page shown at an address may show desktop notifications;
  // without it, none may. Every other permission a page asks for is refused.
  std::function<bool(std::string const&)> may_notify;
  // Asked when the user closes the window: a question that must be answered
  // yes before the window closes, or nothing to close at once.
  std::function<std::optional<Question>()> close_question;
};

// The main screen's place on the desktop.
struct ScreenArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Starts the toolkit on the calling thread, which from then on owns every
// window, the folder chooser's included. `program_name` names the windows'
// class and icon, as the desktop entry does. Raises a Failure without a display.
void start_desktop(std::string_view program_name);

[[nodiscard]] ScreenArea main_screen();

// Reads an image file as RGBA; raises a Failure when it cannot.
[[nodiscard]] RgbaImage load_rgba_image(std::filesystem::path const& file);

// Shows the splash and paints it once before returning.
[[nodiscard]] std::unique_ptr<SplashWindow> open_splash(SplashLook const& look);

// Shows the web-view window with developer tools off and runs it until the
// user closes it. Raises a Failure when the web view cannot be created or run.
// Without a web view (Win32), the window is the look's notice, told shown and
// first_frame as soon as `url` has been handed to open_elsewhere.
void run_web_window(WebWindowLook const& look, WebWindowHooks const& hooks = {});

// One program per user on this desktop. The first program to call this owns
// `name` and gets true; from then on, when a later one calls it, the running
// program brings its web-view window to the front (without a web view: and
// hands the page to open_elsewhere again) and the later one gets false.
// Raises a Failure when the running program does not answer.
[[nodiscard]] bool claim_single_instance(std::string_view name);

// A modal error dialog; returns when the user has closed it.
void show_error_dialog(std::string_view title, std::string_view text);

}  // namespace plumora::platform
