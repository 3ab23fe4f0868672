#include "launcher/splash.h"

#include "common/failure.h"
#include "launcher/lanczos.h"
#include "launcher/resource_path.h"

#include <charconv>
#include <thread>

namespace plumora::launcher {

namespace {

// Floor division, also for a screen smaller than the window.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

platform::SplashElement text_element(SplashTextRow const& row) {
  return {platform::SplashText{std::string(row.text), parse_colour(row.colour),
                               platform::TextFont{std::string(SPLASH_FONT), row.points, row.bold}},
          row.space_above, row.space_below};
}

}  // namespace

platform::Colour parse_colour(std::string_view text) {
  if (text == "white") return {255, 255, 255};
  auto const channel = [text](std::size_t at) {
    unsigned value = 0;
    auto const [end, error] = std::from_chars(text.data() + at, text.data() + at + 2, value, 16);
    if (error != std::errc{} || end != text.data() + at + 2) throw Failure("not a colour: " + std::string(text));
    return static_cast<std::uint8_t>(value);
  };
  if (text.size() != 7 || text[0] != '#') throw Failure("not a colour: " + std::string(text));
  return {channel(1), channel(3), channel(5)};
}

int bar_width(int percent) { return BAR_WIDTH * percent / 100; }

int centred_start(int screen, int window) { return floor_half(screen - window); }

Size fit_within(Size image, Size box) {
  if (image.width <= box.width && image.height <= box.height) return image;
  // The side that meets the box first takes the box's length exactly; the
  // other is rounded to the nearest pixel.
  auto const scaled = [](long long side, long long to, long long from) {
    return static_cast<int>(std::max(1LL, (2 * side * to + from) / (2 * from)));
  };
  if (static_cast<long long>(image.width) * box.height >= static_cast<long long>(image.height) * box.width) {
    return {box.width, std::min(box.height, scaled(image.height, box.width, image.width))};
  }
  return {std::min(box.width, scaled(image.width, box.height, image.height)), box.height};
}

std::optional<platform::RgbaImage> splash_logo(std::filesystem::path const& file) {
  try {
    platform::RgbaImage image = platform::load_rgba_image(file);
    Size const fitted = fit_within({image.width, image.height}, {LOGO_MAX_WIDTH, LOGO_MAX_HEIGHT});
    if (fitted == Size{image.width, image.height}) return image;
    return resize_lanczos(image, fitted.width, fitted.height);
  } catch (...) {
    return std::nullopt;
  }
}

SplashPlan splash_plan(platform::ScreenArea const& screen, std::optional<platform::RgbaImage> logo) {
  SplashPlan plan;
  platform::SplashLook& look = plan.look;
  look.left = screen.left + centred_start(screen.width, SPLASH_WIDTH);
  look.top = screen.top + centred_start(screen.height, SPLASH_HEIGHT);
  look.width = SPLASH_WIDTH;
  look.height = SPLASH_HEIGHT;
  look.background = parse_colour(SPLASH_BACKGROUND);
  if (logo) {
    look.elements.push_back({std::move(*logo), LOGO_SPACE_ABOVE, LOGO_SPACE_BELOW});
  } else {
    look.elements.push_back(text_element(LOGO_FALLBACK));
  }
  look.elements.push_back(text_element(SPLASH_TITLE));
  look.elements.push_back(text_element(SPLASH_SUBTITLE));
  plan.bar = look.elements.size();
  look.elements.push_back(
      {platform::SplashBar{BAR_WIDTH, BAR_HEIGHT, parse_colour(BAR_TRACK), parse_colour(BAR_FILL)}, 0, 0});
  plan.status = look.elements.size();
  look.elements.push_back(text_element(SPLASH_STATUS));
  return plan;
}

void show_stage(platform::SplashWindow& splash, launcher::SplashPlan const& plan, launcher::SplashStage const& stage) {
  splash.set_text(plan.status, stage.status);
  splash.set_fill(plan.bar, bar_width(stage.percent));
  splash.draw();
}

std::unique_ptr<platform::SplashWindow> show_splash() {
  launcher::SplashPlan const plan = splash_plan(platform::main_screen(), splash_logo(resource_path(LOGO_FILE)));
  std::unique_ptr<platform::SplashWindow> splash = platform::open_splash(plan.look);
  for (launcher::SplashStage const& stage : SPLASH_STAGES) {
    show_stage(*splash, plan, stage);
    std::this_thread::sleep_for(STAGE_TIME);
  }
  return splash;
}

}  // namespace plumora::launcher
