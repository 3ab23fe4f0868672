#pragma once
// The splash screen: its look computed from the fixed values, and its stages.
#include "launcher/launcher_values.h"
#include "platform/desktop.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace plumora::launcher {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(Size const&, Size const&) = default;
};

// "#RRGGBB" or "white"; raises a Failure on anything else.
[[nodiscard]] platform::Colour parse_colour(std::string_view text);

// The whole part of BAR_WIDTH × percent / 100.
[[nodiscard]] int bar_width(int percent);

// Where a window of `window` pixels starts to sit centred on a screen of
// `screen` pixels: half the difference, rounded down.
[[nodiscard]] int centred_start(int screen, int window);

// `image` shrunk to fit within `box` with its proportions kept; never enlarged.
[[nodiscard]] Size fit_within(Size image, Size box);

// The logo file converted, scaled and ready to place, or nothing when any of
// that fails.
[[nodiscard]] std::optional<platform::RgbaImage> splash_logo(std::filesystem::path const& file);

// The splash's look, and which of its elements the stages change.
struct SplashPlan {
  platform::SplashLook look;
  std::size_t bar = 0;
  std::size_t status = 0;
};

// The splash centred on `screen`, with the logo or, without one, the fallback text.
[[nodiscard]] SplashPlan splash_plan(platform::ScreenArea const& screen, std::optional<platform::RgbaImage> logo);

// Sets one stage's status line and bar, and paints the splash.
void show_stage(platform::SplashWindow& splash, SplashPlan const& plan, SplashStage const& stage);

// Builds the splash, runs its four stages, and returns it still open.
[[nodiscard]] std::unique_ptr<platform::SplashWindow> show_splash();

}  // namespace plumora::launcher
