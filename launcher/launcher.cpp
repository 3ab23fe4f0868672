#include "launcher/launcher.h"

#include "common/text.h"
#include "launcher/launcher_values.h"
#include "launcher/splash.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/opener.h"
#include "server/messages.h"
#include "server/service.h"

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace plumora::launcher {

namespace {

// Paragraphs of a dialog, an empty line between two.
std::string paragraphs(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view const part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += part;
  }
  return text;
}

std::string technical_line(std::string_view technical) {
  return technical.empty() ? std::string() : std::string(TECHNICAL_LABEL) + std::string(technical);
}

// The opener waits for its helper; the window goes on meanwhile.
void open_outside(std::string const& url) {
  if (!opens_in_browser(url)) return;
  std::thread([url] {
    try {
      platform::open_in_browser(url);
    } catch (std::exception const& failure) {
      platform::print_line(stderr, "plumora: navegador não aberto para " + url + ": " + failure.what());
    }
  }).detach();
}

void show_error(std::string const& text) {
  // Also for whoever started the program from a terminal.
  platform::print_line(stderr, text);
  platform::show_error_dialog(APP_TITLE, text);
}

// Starts the service on a thread that does not keep the process alive. The
// outcome is ready once the service serves, or holds why it could not start.
std::future<void> start_service() {
  auto started = std::make_shared<std::promise<void>>();
  std::future<void> outcome = started->get_future();
  std::thread([started] {
    bool serving = false;
    try {
      server::start_and_serve([&] {
        started->set_value();
        serving = true;
      });
    } catch (...) {
      // A server that stops after it started has nobody left to tell.
      if (!serving) started->set_exception(std::current_exception());
    }
  }).detach();
  return outcome;
}

// Why the service could not start, as the dialog's text; nothing once it serves.
std::optional<std::string> start_failure(std::future<void>& outcome) {
  try {
    outcome.get();
    return std::nullopt;
  } catch (server::StartFailure const& failure) {
    return start_dialog_text(failure.what(), failure.technical());
  } catch (std::exception const& failure) {
    return start_dialog_text(server::MSG_START_FAILED, failure.what());
  } catch (...) {
    return start_dialog_text(server::MSG_START_FAILED, "");
  }
}

}  // namespace

std::string error_dialog_text(std::string_view message) {
  return paragraphs({ERROR_FIRST_LINE, message, platform::window_repair_step()});
}

std::string instance_dialog_text(std::string_view technical) {
  return paragraphs({INSTANCE_FIRST_LINE, INSTANCE_LAST_LINE, technical_line(technical)});
}

std::string start_dialog_text(std::string_view reason, std::string_view technical) {
  return paragraphs({START_FIRST_LINE, reason, technical_line(technical)});
}

bool may_notify(std::string_view url) {
  if (!url.starts_with(LOCAL_URL)) return false;
  std::string_view const rest = url.substr(LOCAL_URL.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool opens_in_browser(std::string_view url) {
  std::string const start = ascii_lower(url.substr(0, 8));
  return start.starts_with("http://") || start.starts_with("https://");
}

bool is_own_page(std::string_view url) { return url.starts_with("about:") || may_notify(url); }

int run_launcher() {
  try {
    platform::start_desktop(PROGRAM_NAME);
  } catch (std::exception const& failure) {
    // Without a display there is no window to say it in.
    platform::print_line(stderr, "plumora: " + std::string(failure.what()));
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
  std::future<void> service = start_service();
  while (service.wait_for(SPLASH_REPAINT) != std::future_status::ready) splash->draw();

  // The splash stays until the window has drawn the page: never an empty screen.
  auto const close_splash = [&splash] {
    try {
      if (splash) splash->close();
    } catch (...) {
    }
    splash.reset();
  };
  // Whatever else answers at the service's address is no page of this
  // program's: the window is never opened on it.
  if (std::optional<std::string> const failure = start_failure(service)) {
    close_splash();
    show_error(*failure);
    return 1;
  }
  try {
    platform::run_web_window(
        {std::string(APP_TITLE) + " " + std::string(APP_VERSION), std::string(LOCAL_URL), WINDOW_WIDTH, WINDOW_HEIGHT,
         WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT, parse_colour(WINDOW_BACKGROUND), std::string(BROWSER_NOTICE),
         server::user_data_folder() / WINDOW_PROFILE_FOLDER},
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
