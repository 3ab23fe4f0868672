#pragma once
// The desktop program's start-up: splash, service thread, window.
#include <string>
#include <string_view>

namespace plumora::launcher {

// The error dialog's text for a window that could not open with `message`.
[[nodiscard]] std::string error_dialog_text(std::string_view message);

// The text of the dialog shown when a program already runs but does not answer.
[[nodiscard]] std::string instance_dialog_text(std::string_view message);

// Whether the window itself may show `url`: the service's own page, and
// WebKit's internal about: pages. Everything else opens in the system browser.
[[nodiscard]] bool is_own_page(std::string_view url);

// Whether the page at `url` may show desktop notifications: the service's own
// page only, not an about: page, whose content any script may have written.
[[nodiscard]] bool may_notify(std::string_view url);

// The service thread's body: the service's start-and-serve entry. A failure
// there ends the thread quietly; the window shows whatever answers.
void start_server() noexcept;

// The whole program; returns its exit status once the window has closed.
[[nodiscard]] int run_launcher();

}  // namespace plumora::launcher
