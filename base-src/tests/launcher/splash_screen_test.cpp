// The splash and the error dialog as they appear on a private X screen.
#include "launcher/launcher.h"
#include "launcher/splash.h"
#include "tests/support/service_process.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <fstream>

namespace plumora::launcher {

namespace fs = std::filesystem;

namespace {

// An odd screen size, so that centring has to round down.
constexpr int SCREEN_WIDTH = 1367;
constexpr int SCREEN_HEIGHT = 769;
constexpr platform::Colour BACKGROUND{0x09, 0x0D, 0x13};
constexpr platform::Colour TRACK{0x17, 0x1E, 0x29};
constexpr platform::Colour FILL{0x20, 0xC9, 0x75};
constexpr int BAR_LEFT = (620 - 410) / 2;

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    display_ = std::make_unique<VirtualDisplay>(SCREEN_WIDTH, SCREEN_HEIGHT);
    platform::start_desktop("plumora");
  }
  void TearDown() override { display_.reset(); }

 private:
  std::unique_ptr<VirtualDisplay> display_;
};

bool is_red(platform::Colour c) { return c.red > 200 && c.green < 50 && c.blue < 50; }

// A logo of one opaque red, so that its scaled extent can be read exactly.
fs::path red_logo(fs::path const& folder, int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0xFF0000FF);
  fs::path const file = folder / "velkaro_logo.png";
  EXPECT_TRUE(gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  return file;
}

struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 when nothing matched
  [[nodiscard]] int width() const { return right - left + 1; }
  [[nodiscard]] int height() const { return bottom - top + 1; }
};

template <typename Test>
Box bounds(Screenshot const& shot, Test matches, int from_row = 0, int to_row = -1) {
  Box box;
  if (to_row < 0) to_row = shot.height;
  for (int y = from_row; y < to_row; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!matches(shot.at(x, y))) continue;
      if (box.left < 0 || x < box.left) box.left = x;
      if (x > box.right) box.right = x;
      if (box.top < 0) box.top = y;
      box.bottom = y;
    }
  }
  return box;
}

Screenshot splash_shot(SplashPlan const& plan) {
  return capture_screen(plan.look.left, plan.look.top, plan.look.width, plan.look.height);
}

TEST(SplashOnScreen, BorderlessCentredAndFilledStageByStage) {
  TempDir folder;
  SplashPlan const plan = splash_plan(platform::main_screen(), splash_logo(red_logo(folder.path(), 390, 105)));
  auto splash = platform::open_splash(plan.look);

  std::vector<WindowFacts> const windows = shown_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].left, (SCREEN_WIDTH - 620) / 2);
  EXPECT_EQ(windows[0].top, (SCREEN_HEIGHT - 360) / 2);
  EXPECT_EQ(windows[0].width, 620);
  EXPECT_EQ(windows[0].height, 360);

  for (SplashStage const& stage : SPLASH_STAGES) {
    SCOPED_TRACE(stage.status);
    show_stage(*splash, plan, stage);
    Screenshot const shot = splash_shot(plan);
    for (auto [x, y] : {std::pair{0, 0}, {619, 0}, {0, 359}, {619, 359}, {310, 350}, {20, 200}}) {
      EXPECT_EQ(shot.at(x, y), BACKGROUND) << x << "," << y;
    }

    Box const bar = bounds(shot, [](platform::Colour c) { return c == TRACK || c == FILL; });
    EXPECT_EQ(bar.left, BAR_LEFT);
    EXPECT_EQ(bar.width(), 410);
    EXPECT_EQ(bar.height(), 6);
    int const width = bar_width(stage.percent);
    for (int y = bar.top; y <= bar.bottom; ++y) {
      int filled = 0;
      for (int x = bar.left; x <= bar.right; ++x) filled += shot.at(x, y) == FILL ? 1 : 0;
      EXPECT_EQ(filled, width) << "row " << y;
      EXPECT_EQ(shot.at(BAR_LEFT, y), width > 0 ? FILL : TRACK);
      if (width < 410) {
        EXPECT_EQ(shot.at(BAR_LEFT + width, y), TRACK);
      }
    }

    // The status line: nothing in the 12 pixels under the bar, then its text.
    Box const status = bounds(
        shot, [](platform::Colour c) { return c != BACKGROUND; }, bar.bottom + 1);
    EXPECT_GE(status.top, bar.bottom + 1 + 12);
    EXPECT_GT(status.height(), 4);
  }
  splash->close();
  EXPECT_TRUE(shown_windows().empty());
}

TEST(SplashOnScreen, LogoShrunkToFitNeverEnlargedAndCentred) {
  struct Case {
    char const* name;
    int width, height, shown_width, shown_height;
  } const cases[] = {
      {"three times the box", 1170, 315, 390, 105},
      {"smaller than the box", 100, 40, 100, 40},
      {"wider than the box", 800, 100, 390, 49},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    SplashPlan const plan =
        splash_plan(platform::main_screen(), splash_logo(red_logo(folder.path(), c.width, c.height)));
    auto splash = platform::open_splash(plan.look);
    Screenshot const shot = splash_shot(plan);
    Box const logo = bounds(shot, is_red);
    EXPECT_EQ(logo.top, 54);
    EXPECT_EQ(logo.left, (620 - c.shown_width) / 2);
    EXPECT_EQ(logo.width(), c.shown_width);
    EXPECT_EQ(logo.height(), c.shown_height);
    // The title starts no sooner than 24 pixels under the logo.
    Box const below = bounds(
        shot, [](platform::Colour p) { return p != BACKGROUND; }, logo.bottom + 1);
    EXPECT_GE(below.top, logo.bottom + 1 + 24);
    splash->close();
  }
}

TEST(SplashOnScreen, FallbackTextWhenTheLogoCannotBeShown) {
  struct Case {
    char const* name;
    char const* content;  // nullptr: no file at all
  } const cases[] = {{"missing logo", nullptr}, {"logo that is no image", "not a PNG"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    fs::path const file = folder.path() / "velkaro_logo.png";
    if (c.content != nullptr) std::ofstream(file) << c.content;
    std::optional<platform::RgbaImage> logo = splash_logo(file);
    EXPECT_FALSE(logo.has_value());
    SplashPlan const plan = splash_plan(platform::main_screen(), std::move(logo));
    auto splash = platform::open_splash(plan.look);
    Screenshot const shot = splash_shot(plan);
    Box const ink = bounds(shot, [](platform::Colour p) { return p != BACKGROUND; });
    EXPECT_GE(ink.top, 70);
    // "VELKARO" in white sits in the logo's place, above the title.
    Box const white = bounds(
        shot, [](platform::Colour p) { return p.red > 240 && p.green > 240 && p.blue > 240; }, 70, 130);
    EXPECT_GE(white.top, 70);
    EXPECT_GT(white.width(), 100);
    EXPECT_GT(white.height(), 12);
    EXPECT_LT(white.left, 310);
    EXPECT_GT(white.right, 310);
    splash->close();
  }
}

std::vector<std::string> visible_label_texts(GtkWidget* widget) {
  std::vector<std::string> texts;
  if (GTK_IS_LABEL(widget)) {
    if (gtk_widget_get_visible(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  } else if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr; child = child->next) {
      for (std::string& text : visible_label_texts(GTK_WIDGET(child->data))) texts.push_back(std::move(text));
    }
    g_list_free(children);
  }
  return texts;
}

TEST(ErrorDialogOnScreen, TitledPlumoraWithTheThreeParagraphsAndClosable) {
  struct Seen {
    std::vector<WindowFacts> windows;
    std::vector<std::string> texts;
    int polls = 0;
  } seen;
  g_timeout_add(
      20,
      +[](gpointer data) -> gboolean {
        auto& seen = *static_cast<Seen*>(data);
        seen.windows = shown_windows("Plumora");
        if (seen.windows.empty() && ++seen.polls < 200) return G_SOURCE_CONTINUE;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item != nullptr; item = item->next) {
          if (!GTK_IS_MESSAGE_DIALOG(item->data)) continue;
          seen.texts = visible_label_texts(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(item->data)));
          gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_OK);
        }
        g_list_free(toplevels);
        return G_SOURCE_REMOVE;
      },
      &seen);
  std::string const text = error_dialog_text("libwebkit2gtk-4.1.so.0: cannot open shared object file");
  platform::show_error_dialog("Plumora", text);
  EXPECT_EQ(seen.windows.size(), 1u);
  EXPECT_EQ(seen.texts, std::vector<std::string>{text});
  EXPECT_TRUE(shown_windows("Plumora").empty());
}

TEST(WebWindowOnScreen, DeveloperToolsOffAndItsBackgroundUntilThePagePaints) {
  struct Seen {
    std::vector<WindowFacts> windows;
    gboolean developer_extras = TRUE;
    bool view_found = false;
    Screenshot shot;
    int polls = 0;
  } seen;
  g_timeout_add(
      50,
      +[](gpointer data) -> gboolean {
        auto& seen = *static_cast<Seen*>(data);
        seen.windows = shown_windows("Plumora 11.9.8");
        if (seen.windows.empty() && ++seen.polls < 200) return G_SOURCE_CONTINUE;
        if (!seen.windows.empty()) {
          WindowFacts const& window = seen.windows[0];
          seen.shot = capture_screen(window.left, window.top, window.width, window.height);
          // A window just mapped may not have drawn its first frame yet.
          bool const drawn =
              std::all_of(seen.shot.pixels.begin(), seen.shot.pixels.end(), [](platform::Colour const& pixel) {
                return pixel == platform::Colour{0x08, 0x0B, 0x12};
              });
          if (!drawn && ++seen.polls < 200) return G_SOURCE_CONTINUE;
        }
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item != nullptr; item = item->next) {
          GtkWidget* view = gtk_bin_get_child(GTK_BIN(item->data));
          if (view == nullptr || std::string_view(G_OBJECT_TYPE_NAME(view)) != "WebKitWebView") continue;
          seen.view_found = true;
          // WebKitGTK is loaded by now, globally; its settings are read as the window set them.
          auto* const settings_of =
              reinterpret_cast<GObject* (*)(GtkWidget*)>(dlsym(RTLD_DEFAULT, "webkit_web_view_get_settings"));
          g_object_get(settings_of(view), "enable-developer-extras", &seen.developer_extras, nullptr);
          gtk_widget_destroy(GTK_WIDGET(item->data));
        }
        g_list_free(toplevels);
        return G_SOURCE_REMOVE;
      },
      &seen);
  // about:blank paints nothing of its own, so the window's background shows.
  platform::run_web_window({"Plumora 11.9.8", "about:blank", 1000, 700, 800, 600, platform::Colour{0x08, 0x0B, 0x12}});
  ASSERT_EQ(seen.windows.size(), 1u);
  EXPECT_EQ(seen.windows[0].width, 1000);
  EXPECT_EQ(seen.windows[0].min_width, 800);
  EXPECT_EQ(seen.windows[0].min_height, 600);
  EXPECT_TRUE(seen.view_found);
  EXPECT_FALSE(seen.developer_extras);
  ASSERT_FALSE(seen.shot.pixels.empty());
  for (platform::Colour const& pixel : seen.shot.pixels) ASSERT_EQ(pixel, (platform::Colour{0x08, 0x0B, 0x12}));
}

}  // namespace

}  // namespace plumora::launcher

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new plumora::launcher::DesktopEnvironment);
  return RUN_ALL_TESTS();
}
