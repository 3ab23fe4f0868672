#include "launcher/launcher.h"

#include "launcher/launcher_values.h"
#include "launcher/splash.h"
#include "platform/desktop.h"
#include "server/service.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace plumora::launcher {

std::string error_dialog_text(std::string_view message) {
  std::string text(ERROR_FIRST_LINE);
  text.append("\n\n").append(message).append("\n\n").append(ERROR_LAST_LINE);
  return text;
}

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

  std::unique_ptr<platform::SplashWindow> const splash = show_splash();
  try {
    splash->close();
  } catch (...) {
  }

  std::thread(start_server).detach();
  std::this_thread::sleep_for(SERVICE_WAIT);

  try {
    platform::run_web_window({std::string(APP_TITLE) + " " + std::string(APP_VERSION), std::string(LOCAL_URL), WINDOW_WIDTH,
                    WINDOW_HEIGHT, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT, parse_colour(WINDOW_BACKGROUND)});
  } catch (std::exception const& failure) {
    std::string const text = error_dialog_text(failure.what());
    // Also for whoever started the program from a terminal.
    std::fprintf(stderr, "%s\n", text.c_str());
    platform::show_error_dialog(APP_TITLE, text);
  }
  return 0;
}

}  // namespace plumora::launcher
