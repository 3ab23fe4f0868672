#pragma once
// The desktop program's start-up: splash, service thread, window.
#include <string>
#include <string_view>

namespace plumora::launcher {

// The error dialog's text for a window that could not open with `message`.
[[nodiscard]] std::string error_dialog_text(std::string_view message);

// The text of the dialog shown when a program already runs but does not
// answer; `technical` is the system's text, kept out of the sentences.
[[nodiscard]] std::string instance_dialog_text(std::string_view technical);

// The text of the dialog shown when the service cannot start: the reason,
// then the system's text when there is one.
[[nodiscard]] std::string start_dialog_text(std::string_view reason, std::string_view technical);

// Whether the window itself may show `url`: the service's own page, and
// WebKit's internal about: pages. Everything else opens in the system browser.
[[nodiscard]] bool is_own_page(std::string_view url);

// Whether a link that leaves the page may go to the system browser: http and
// https addresses only. The system hands any other scheme (javascript:,
// file:, data:, smb:, a program's own) to whatever program claims it, so
// such links are dropped.
[[nodiscard]] bool opens_in_browser(std::string_view url);

// Whether the page at `url` may show desktop notifications: the service's own
// page only, not an about: page, whose content any script may have written.
[[nodiscard]] bool may_notify(std::string_view url);

// The whole program; returns its exit status once the window has closed, or
// 1 at once when the service could not start (after a dialog that says why):
// the window shows only a page this program's own service serves.
[[nodiscard]] int run_launcher();

}  // namespace plumora::launcher
