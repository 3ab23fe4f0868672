#include "launcher/launcher.h"

#include "launcher/launcher_values.h"
#include "launcher/splash.h"
#include "platform/desktop.h"
#include "platform/opener.h"
#include "server/service.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>

namespace plumora::launcher {

namespace {

// A dialog's fixed first line, the failure's message and its fixed last
// line, as paragraphs.
std::string dialog_text(std::string_view first, std::string_view message, std::string_view last) {
  std::string text(first);
  text.append("\n\n").append(message).append("\n\n").append(last);
  return text;
}

// The opener waits for its helper; the window goes on meanwhile.
void open_outside(std::string const& url) {
  std::thread([url] {
    try {
      platform::open_in_browser(url);
    } catch (std::exception const& failure) {
      std::fprintf(stderr, "plumora: navegador não aberto para %s: %s\n", url.c_str(), failure.what());
    }
  }).detach();
}

void show_error(std::string const& text) {
  // Also for whoever started the program from a terminal.
  std::fprintf(stderr, "%s\n", text.c_str());
  platform::show_error_dialog(APP_TITLE, text);
}

}  // namespace

std::string error_dialog_text(std::string_view message) {
  return dialog_text(ERROR_FIRST_LINE, message, ERROR_LAST_LINE);
}

std::string instance_dialog_text(std::string_view message) {
  return dialog_text(INSTANCE_FIRST_LINE, message, INSTANCE_LAST_LINE);
}

bool may_notify(std::string_view url) {
  if (!url.starts_with(LOCAL_URL)) return false;
  std::string_view const rest = url.substr(LOCAL_URL.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_own_page(std::string_view url) { return url.starts_with("about:") || may_notify(url); }

void start_server() noexcept {
  try {
    server::start_and_serve();
  } catch (...) {
  }
}

int run_launcher() {
  try {
    platform::start_desktop(PROGRAM_NAME);
  } catch (std::exception const& failure) {
    // Without a display there is no window to say it in.
    std::fprintf(stderr, "plumora: %s\n", failure.what());
    return 1;
  }
  try {
    // A second launch brings the running window to the front and ends.
    if (!platform::claim_single_instance(PROGRAM_NAME)) return 0;
  } catch (std::exception const& failure) {
    show_error(instance_dialog_text(failure.what()));
    return 1;
  }

  std::unique_ptr<platform::SplashWindow> splash = show_splash();
  std::thread(start_server).detach();
  std::this_thread::sleep_for(SERVICE_WAIT);

  // The splash stays until the window has drawn the page: never an empty screen.
  auto const close_splash = [&splash] {
    try {
      if (splash) splash->close();
    } catch (...) {
    }
    splash.reset();
  };
  try {
    platform::run_web_window(
        {std::string(APP_TITLE) + " " + std::string(APP_VERSION), std::string(LOCAL_URL), WINDOW_WIDTH, WINDOW_HEIGHT,
         WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT, parse_colour(WINDOW_BACKGROUND), std::string(BROWSER_NOTICE)},
        {.shown =
             [&splash] {
               if (splash) splash->raise();
             },
         .first_frame = close_splash,
         .first_frame_limit = FIRST_FRAME_LIMIT,
         .stays_inside = [](std::string const& url) { return is_own_page(url); },
         .open_elsewhere = open_outside,
         .may_notify = [](std::string const& url) { return may_notify(url); },
         .close_question = []() -> std::optional<platform::Question> {
           if (!server::has_running_tasks()) return std::nullopt;
           return platform::Question{std::string(CLOSE_WHILE_RUNNING), std::string(CLOSE_YES), std::string(CLOSE_NO)};
         }});
  } catch (std::exception const& failure) {
    close_splash();
    show_error(error_dialog_text(failure.what()));
  }
  return 0;
}

}  // namespace plumora::launcher
