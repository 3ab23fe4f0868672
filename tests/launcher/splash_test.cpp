// The launcher's toolkit-free rules: splash geometry, stages, colours, texts.
#include "launcher/splash.h"
#include "launcher/launcher.h"
#include "launcher/resource_path.h"
#include "platform/paths.h"
#include "server/service.h"

#include <gtest/gtest.h>

namespace plumora::launcher {

namespace {

TEST(SplashStages, BarWidthIsTheWholePartOfItsShareOfTheTrack) {
  std::vector<int> widths;
  for (SplashStage const& stage : SPLASH_STAGES) widths.push_back(bar_width(stage.percent));
  EXPECT_EQ(widths, (std::vector<int>{73, 278, 360, 410}));
  EXPECT_EQ(bar_width(0), 0);
}

TEST(SplashStages, StatusLinesInOrderStartingWithTheFirstShown) {
  std::vector<std::string_view> statuses;
  for (SplashStage const& stage : SPLASH_STAGES) statuses.push_back(stage.status);
  EXPECT_EQ(statuses,
            (std::vector<std::string_view>{"Inicializando componentes...", "Preparando mecanismos de mídia...",
                                           "Carregando interface...", "Pronto."}));
  EXPECT_EQ(SPLASH_STATUS.text, SPLASH_STAGES.front().status);
}

TEST(SplashPlace, CentredByHalfTheDifferenceRoundedDown) {
  struct Case {
    int screen, window, start;
  } const cases[] = {
      {1920, 620, 650}, {1921, 620, 650}, {1080, 360, 360}, {1081, 360, 360},
      {620, 620, 0},    {619, 620, -1},   {300, 360, -30},  {301, 360, -30},
  };
  for (Case const& c : cases) EXPECT_EQ(centred_start(c.screen, c.window), c.start) << c.screen << " " << c.window;
}

TEST(SplashPlace, OffsetByTheMainScreensPlace) {
  SplashPlan const plan = splash_plan({1920, 0, 1367, 769}, std::nullopt);
  EXPECT_EQ(plan.look.left, 1920 + 373);
  EXPECT_EQ(plan.look.top, 204);
  EXPECT_EQ(plan.look.width, 620);
  EXPECT_EQ(plan.look.height, 360);
}

TEST(LogoFit, ShrinksToFitKeepingProportionsAndNeverEnlarges) {
  struct Case {
    Size image, fitted;
  } const cases[] = {
      {{390, 105}, {390, 105}},   // exactly the box
      {{100, 40}, {100, 40}},     // smaller: own size
      {{1170, 315}, {390, 105}},  // same shape, three times
      {{800, 100}, {390, 49}},    // wide: 48.75 rounds to 49
      {{935, 199}, {390, 83}},    // the shipped logo: 83.005
      {{200, 400}, {53, 105}},    // tall: 52.5 rounds up
      {{400, 104}, {390, 101}},   // only the width is over
      {{5000, 1}, {390, 1}},      // never thinner than a pixel
  };
  for (Case const& c : cases) {
    EXPECT_EQ(fit_within(c.image, {390, 105}), c.fitted) << c.image.width << "x" << c.image.height;
  }
}

TEST(Colours, HexTextsAndWhite) {
  EXPECT_EQ(parse_colour("#090D13"), (platform::Colour{0x09, 0x0D, 0x13}));
  EXPECT_EQ(parse_colour("#20c975"), (platform::Colour{0x20, 0xC9, 0x75}));
  EXPECT_EQ(parse_colour("white"), (platform::Colour{255, 255, 255}));
  for (std::string_view bad : {"", "#12345", "#1234567", "090D13X", "#GG0000", "black"}) {
    EXPECT_ANY_THROW((void)parse_colour(bad)) << bad;
  }
}

std::vector<int> spaces(platform::SplashLook const& look) {
  std::vector<int> all;
  for (platform::SplashElement const& element : look.elements) {
    all.push_back(element.space_above);
    all.push_back(element.space_below);
  }
  return all;
}

TEST(SplashLookTable, WithLogoStacksLogoTitleSubtitleBarStatus) {
  platform::RgbaImage logo{2, 1, std::vector<std::uint8_t>(8, 255)};
  SplashPlan const plan = splash_plan({0, 0, 1920, 1080}, logo);
  platform::SplashLook const& look = plan.look;
  ASSERT_EQ(look.elements.size(), 5u);
  EXPECT_EQ(look.background, (platform::Colour{0x09, 0x0D, 0x13}));
  EXPECT_EQ(std::get<platform::RgbaImage>(look.elements[0].content).width, 2);
  EXPECT_EQ(spaces(look), (std::vector<int>{54, 24, 0, 0, 5, 26, 0, 0, 12, 0}));
  auto const& title = std::get<platform::SplashText>(look.elements[1].content);
  EXPECT_EQ(title.text, "Plumora");
  EXPECT_EQ(title.colour, (platform::Colour{0xF4, 0xF7, 0xFB}));
  EXPECT_EQ(title.font.family, "Segoe UI");
  EXPECT_EQ(title.font.points, 22);
  EXPECT_TRUE(title.font.bold);
  auto const& subtitle = std::get<platform::SplashText>(look.elements[2].content);
  EXPECT_EQ(subtitle.text, "Downloader e central inteligente de mídias");
  EXPECT_EQ(subtitle.colour, (platform::Colour{0x8C, 0x99, 0xAE}));
  EXPECT_EQ(subtitle.font.points, 10);
  EXPECT_FALSE(subtitle.font.bold);
  ASSERT_EQ(plan.bar, 3u);
  auto const& bar = std::get<platform::SplashBar>(look.elements[plan.bar].content);
  EXPECT_EQ(bar.width, 410);
  EXPECT_EQ(bar.height, 6);
  EXPECT_EQ(bar.track, (platform::Colour{0x17, 0x1E, 0x29}));
  EXPECT_EQ(bar.fill, (platform::Colour{0x20, 0xC9, 0x75}));
  ASSERT_EQ(plan.status, 4u);
  auto const& status = std::get<platform::SplashText>(look.elements[plan.status].content);
  EXPECT_EQ(status.text, "Inicializando componentes...");
  EXPECT_EQ(status.colour, (platform::Colour{0x7F, 0x8A, 0x9D}));
  EXPECT_EQ(status.font.points, 9);
}

TEST(SplashLookTable, WithoutLogoTheWhiteBoldFallbackTakesItsPlace) {
  SplashPlan const plan = splash_plan({0, 0, 1920, 1080}, std::nullopt);
  ASSERT_EQ(plan.look.elements.size(), 5u);
  auto const& fallback = std::get<platform::SplashText>(plan.look.elements[0].content);
  EXPECT_EQ(fallback.text, "VELKARO");
  EXPECT_EQ(fallback.colour, (platform::Colour{255, 255, 255}));
  EXPECT_EQ(fallback.font.points, 25);
  EXPECT_TRUE(fallback.font.bold);
  EXPECT_EQ(spaces(plan.look), (std::vector<int>{70, 25, 0, 0, 5, 26, 0, 0, 12, 0}));
}

TEST(ErrorDialog, FirstLineMessageAndTheSystemsRepairStepAsThreeParagraphs) {
#ifdef _WIN32
  std::string const repair = "Reinstale o Plumora e tente novamente.";
#else
  std::string const repair = "Execute instalar_desktop antes de tentar novamente.";
#endif
  EXPECT_EQ(error_dialog_text("libwebkit2gtk-4.1.so.0: cannot open shared object file"),
            "Não foi possível abrir a janela do aplicativo.\n\n"
            "libwebkit2gtk-4.1.so.0: cannot open shared object file\n\n" +
                repair);
}

// The system's own text, English as a rule, stays out of the Portuguese
// sentences: labelled, at the end.
TEST(InstanceDialog, TheSentencesThenTheSystemsTextLabelled) {
  EXPECT_EQ(instance_dialog_text("Socket I/O timed out"),
            "O Plumora já está aberto, mas não respondeu.\n\n"
            "Feche a janela do Plumora que está aberta (ou encerre o programa) e tente novamente.\n\n"
            "Detalhes técnicos: Socket I/O timed out");
}

TEST(StartDialog, FirstLineTheReasonAndTheSystemsTextWhenThereIsOne) {
  EXPECT_EQ(start_dialog_text("A pasta não pôde ser criada.", "[Errno 17] File exists: '/x'"),
            "Não foi possível iniciar o Plumora.\n\n"
            "A pasta não pôde ser criada.\n\n"
            "Detalhes técnicos: [Errno 17] File exists: '/x'");
  EXPECT_EQ(start_dialog_text("A porta está ocupada.", ""),
            "Não foi possível iniciar o Plumora.\n\nA porta está ocupada.");
}

TEST(DesktopWindow, AddressIsTheServicePortOnLoopback) {
  EXPECT_EQ(LOCAL_URL, "http://127.0.0.1:" + std::to_string(server::APP_PORT));
  EXPECT_EQ(std::string(APP_TITLE) + " " + std::string(APP_VERSION), "Plumora 11.9.8");
}

// Only the service's own page stays in the window; a look-alike host does not.
TEST(DesktopWindow, OnlyTheServicesOwnPageStaysInTheWindow) {
  for (char const* url : {"http://127.0.0.1:8765", "http://127.0.0.1:8765/", "http://127.0.0.1:8765/?aba=link",
                          "http://127.0.0.1:8765#x", "about:blank"}) {
    EXPECT_TRUE(is_own_page(url)) << url;
  }
  for (char const* url : {"https://www.instagram.com/p/Cx/", "http://127.0.0.1:87650/",
                          "http://127.0.0.1:8765@evil.example/", "http://127.0.0.1:8765.evil.example/",
                          "https://127.0.0.1:8765/", "http://localhost:8765/", "file:///etc/passwd", ""}) {
    EXPECT_FALSE(is_own_page(url)) << url;
  }
}

// Only web addresses go to the system browser; the system would hand any
// other scheme to the program that claims it.
TEST(DesktopWindow, OnlyHttpAndHttpsAddressesGoToTheSystemBrowser) {
  struct Case {
    char const* url;
    bool opens;
  } const cases[] = {
      {"https://www.instagram.com/p/Cx/", true},
      {"http://example.org/mesma", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"file://servidor/pasta/programa.exe", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"smb://servidor/pasta", false},
      {"ms-settings:privacy", false},
      {"vscode://file/etc/passwd", false},
      {"steam://run/1", false},
      {"mailto:a@b.c", false},
      {"about:blank", false},
      {" https://example.org/", false},
      {"https:example.org", false},
      {"http", false},
      {"", false},
  };
  for (auto const& c : cases) EXPECT_EQ(opens_in_browser(c.url), c.opens) << c.url;
}

// Notifications only for the service's page: not about: pages, nor other origins.
TEST(DesktopWindow, OnlyTheServicesOwnPageMayNotify) {
  for (char const* url : {"http://127.0.0.1:8765", "http://127.0.0.1:8765/", "http://127.0.0.1:8765/?aba=link",
                          "http://127.0.0.1:8765#x"}) {
    EXPECT_TRUE(may_notify(url)) << url;
  }
  for (char const* url : {"about:blank", "https://www.instagram.com/", "http://127.0.0.1:87650/",
                          "http://127.0.0.1:8765@evil.example/", "http://127.0.0.1:8765.evil.example/",
                          "https://127.0.0.1:8765/", "http://localhost:8765/", "file:///tmp/page.html", ""}) {
    EXPECT_FALSE(may_notify(url)) << url;
  }
}

TEST(Resources, PathIsTheResourceBaseFollowedByTheRelativePath) {
  EXPECT_EQ(resource_path("assets/velkaro_logo.png"), platform::resource_base() / "assets" / "velkaro_logo.png");
  // A test program in the build tree is not packaged: its base is its own folder.
  EXPECT_FALSE(platform::packaged_resource_folder().has_value());
  EXPECT_EQ(platform::resource_base(), platform::program_file().parent_path());
}

}  // namespace

}  // namespace plumora::launcher
