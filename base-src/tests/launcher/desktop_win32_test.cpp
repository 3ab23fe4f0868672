// The Win32 desktop windows, under Wine's null display driver: the logo as
// WIC reads it, the splash's pixels as painted, and the notice window that
// stands in for the web view.
#include "common/failure.h"
#include "launcher/splash.h"
#include "platform/desktop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

namespace plumora::platform {

// Colours in failure messages as their three channels.
void PrintTo(Colour const& colour, std::ostream* out) {
  *out << "(" << int(colour.red) << ", " << int(colour.green) << ", " << int(colour.blue) << ")";
}

}  // namespace plumora::platform

namespace plumora::launcher {

namespace fs = std::filesystem;

namespace {

// 40 × 20 pixels: the left half opaque red, the right half white at alpha 128.
constexpr unsigned char LOGO_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x28, 0x00, 0x00, 0x00, 0x14, 0x08, 0x06, 0x00, 0x00, 0x00, 0xff, 0x46, 0x7f, 0xbb, 0x00, 0x00, 0x00, 0x2b, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0xce, 0xb1, 0x0d, 0x00, 0x00, 0x08, 0x03, 0xa0, 0x9e, 0xee, 0xe7, 0xf5, 0x09,
    0x27, 0xc3, 0xc0, 0x4e, 0x9a, 0xf4, 0x54, 0x3b, 0x97, 0x22, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28,
    0x28, 0xf8, 0x39, 0xb8, 0xa5, 0x2b, 0x90, 0xa9, 0xad, 0x5e, 0x08, 0x6a, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
    0x44, 0xae, 0x42, 0x60, 0x82};
constexpr int LOGO_WIDTH = 40;
constexpr int LOGO_HEIGHT = 20;

constexpr platform::Colour BACKGROUND{0x09, 0x0D, 0x13};
constexpr platform::Colour TRACK{0x17, 0x1E, 0x29};
constexpr platform::Colour FILL{0x20, 0xC9, 0x75};
constexpr platform::Colour RED{255, 0, 0};
constexpr int BAR_LEFT = (SPLASH_WIDTH - BAR_WIDTH) / 2;

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { platform::start_desktop("plumora"); }
};

fs::path write_logo(fs::path const& folder) {
  fs::path const file = folder / "velkaro_logo.png";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<char const*>(LOGO_PNG), sizeof LOGO_PNG);
  return file;
}

// A window's pixels, read back from its surface.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
  [[nodiscard]] platform::Colour at(int x, int y) const {
    std::size_t const at = (static_cast<std::size_t>(y) * width + x) * 4;
    return {bgra[at + 2], bgra[at + 1], bgra[at]};
  }
};

Capture capture(HWND window) {
  RECT area{};
  GetClientRect(window, &area);
  Capture shot{area.right, area.bottom, {}};
  shot.bgra.resize(static_cast<std::size_t>(shot.width) * shot.height * 4);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, shot.width, -shot.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC from = GetDC(window);
  HDC into = CreateCompatibleDC(from);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(into, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ const old = SelectObject(into, bitmap);
  BitBlt(into, 0, 0, shot.width, shot.height, from, 0, 0, SRCCOPY);
  GdiFlush();
  std::memcpy(shot.bgra.data(), bits, shot.bgra.size());
  SelectObject(into, old);
  DeleteObject(bitmap);
  DeleteDC(into);
  ReleaseDC(window, from);
  return shot;
}

bool close_to(platform::Colour a, platform::Colour b) {
  return std::abs(a.red - b.red) <= 2 && std::abs(a.green - b.green) <= 2 && std::abs(a.blue - b.blue) <= 2;
}

// The rows in which pixel column `x` has colour `colour`.
std::vector<int> rows_of(Capture const& shot, int x, platform::Colour colour) {
  std::vector<int> rows;
  for (int y = 0; y < shot.height; ++y) {
    if (shot.at(x, y) == colour) rows.push_back(y);
  }
  return rows;
}

std::wstring window_text(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

TEST(Win32Image, ReadsStraightRgbaInRowOrder) {
  TempDir folder;
  platform::RgbaImage const image = platform::load_rgba_image(write_logo(folder.path()));
  ASSERT_EQ(image.width, LOGO_WIDTH);
  ASSERT_EQ(image.height, LOGO_HEIGHT);
  ASSERT_EQ(image.pixels.size(), std::size_t{LOGO_WIDTH * LOGO_HEIGHT * 4});
  auto const pixel = [&image](int x, int y) {
    auto const at = image.pixels.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + x) * 4;
    return std::vector<int>(at, at + 4);
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(19, 19), (std::vector<int>{255, 0, 0, 255}));
  // Not premultiplied: the colour stays white under half alpha.
  EXPECT_EQ(pixel(20, 0), (std::vector<int>{255, 255, 255, 128}));
  EXPECT_EQ(pixel(39, 19), (std::vector<int>{255, 255, 255, 128}));
}

TEST(Win32Image, RaisesOnAFileThatIsNoImage) {
  TempDir folder;
  fs::path const file = folder.path() / "velkaro_logo.png";
  std::ofstream(file) << "not a PNG";
  EXPECT_THROW(static_cast<void>(platform::load_rgba_image(file)), Failure);
  EXPECT_THROW(static_cast<void>(platform::load_rgba_image(folder.path() / "missing.png")), Failure);
}

TEST(Win32Splash, CentredWithTheLogoTextsAndBarStageByStage) {
  TempDir folder;
  SplashPlan const plan = splash_plan(platform::main_screen(), splash_logo(write_logo(folder.path())));
  std::unique_ptr<platform::SplashWindow> splash = platform::open_splash(plan.look);
  show_stage(*splash, plan, SPLASH_STAGES[1]);
  HWND window = FindWindowW(L"plumora-splash", nullptr);
  ASSERT_NE(window, nullptr);
  RECT place{};
  GetWindowRect(window, &place);
  platform::ScreenArea const screen = platform::main_screen();
  EXPECT_EQ(place.left, screen.left + centred_start(screen.width, SPLASH_WIDTH));
  EXPECT_EQ(place.top, screen.top + centred_start(screen.height, SPLASH_HEIGHT));
  EXPECT_EQ(place.right - place.left, SPLASH_WIDTH);
  EXPECT_EQ(place.bottom - place.top, SPLASH_HEIGHT);

  Capture const shot = capture(window);
  ASSERT_EQ(shot.width, SPLASH_WIDTH);
  ASSERT_EQ(shot.height, SPLASH_HEIGHT);
  EXPECT_EQ(shot.at(0, 0), BACKGROUND);
  EXPECT_EQ(shot.at(SPLASH_WIDTH - 1, SPLASH_HEIGHT - 1), BACKGROUND);

  // The logo unscaled (it fits), centred below its space; its half-transparent
  // half blended over the background.
  int const logo_left = (SPLASH_WIDTH - LOGO_WIDTH) / 2;
  EXPECT_EQ(shot.at(logo_left, LOGO_SPACE_ABOVE), RED);
  EXPECT_EQ(shot.at(logo_left + 19, LOGO_SPACE_ABOVE + LOGO_HEIGHT - 1), RED);
  EXPECT_EQ(shot.at(logo_left - 1, LOGO_SPACE_ABOVE), BACKGROUND);
  EXPECT_EQ(shot.at(logo_left, LOGO_SPACE_ABOVE - 1), BACKGROUND);
  EXPECT_EQ(shot.at(logo_left, LOGO_SPACE_ABOVE + LOGO_HEIGHT), BACKGROUND);
  platform::Colour const blended = shot.at(logo_left + 30, LOGO_SPACE_ABOVE + 10);
  EXPECT_TRUE(close_to(blended, {132, 134, 137})) << ::testing::PrintToString(blended);

  // The bar: BAR_HEIGHT rows of track at its right end, filled to the stage's share.
  std::vector<int> const bar_rows = rows_of(shot, BAR_LEFT + BAR_WIDTH - 1, TRACK);
  ASSERT_EQ(bar_rows.size(), std::size_t{BAR_HEIGHT});
  int const bar_top = bar_rows.front();
  EXPECT_EQ(bar_rows.back(), bar_top + BAR_HEIGHT - 1);
  int const filled = bar_width(SPLASH_STAGES[1].percent);
  EXPECT_EQ(shot.at(BAR_LEFT, bar_top), FILL);
  EXPECT_EQ(shot.at(BAR_LEFT + filled - 1, bar_top + BAR_HEIGHT - 1), FILL);
  EXPECT_EQ(shot.at(BAR_LEFT + filled, bar_top), TRACK);
  EXPECT_EQ(shot.at(BAR_LEFT - 1, bar_top), BACKGROUND);

  // The title and subtitle between logo and bar, and the status below it, each
  // with ink on both sides of the centre line.
  auto const ink_around_centre = [&shot](int from_row, int to_row) {
    bool left = false;
    bool right = false;
    for (int y = from_row; y < to_row; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        if (shot.at(x, y) == BACKGROUND) continue;
        (x < SPLASH_WIDTH / 2 ? left : right) = true;
      }
    }
    return left && right;
  };
  EXPECT_TRUE(ink_around_centre(LOGO_SPACE_ABOVE + LOGO_HEIGHT + LOGO_SPACE_BELOW, bar_top));
  EXPECT_TRUE(ink_around_centre(bar_top + BAR_HEIGHT + SPLASH_STATUS.space_above, SPLASH_HEIGHT));

  show_stage(*splash, plan, SPLASH_STAGES.back());
  EXPECT_EQ(capture(window).at(BAR_LEFT + BAR_WIDTH - 1, bar_top), FILL);
  splash->close();
  EXPECT_EQ(FindWindowW(L"plumora-splash", nullptr), nullptr);
}

TEST(Win32NoticeWindow, HandsThePageOnAndShowsTheNoticeUntilClosed) {
  platform::WebWindowLook const look{"Plumora 11.9.8", "http://127.0.0.1:8765", 1500, 930, 1100, 720, BACKGROUND,
                                     "O Plumora foi aberto no navegador.\n\nFeche esta janela para encerrá-lo."};
  std::vector<std::string> events;
  std::wstring title;
  std::wstring text;
  bool visible = false;
  HICON icon = nullptr;
  platform::WebWindowHooks hooks;
  hooks.shown = [&events] { events.emplace_back("shown"); };
  hooks.open_elsewhere = [&events](std::string const& url) { events.push_back("open " + url); };
  hooks.first_frame = [&] {
    events.emplace_back("first frame");
    HWND window = FindWindowW(L"plumora", nullptr);
    if (window == nullptr) return;
    title = window_text(window);
    visible = IsWindowVisible(window) != FALSE;
    icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    if (HWND label = FindWindowExW(window, nullptr, L"STATIC", nullptr)) text = window_text(label);
    // As the window's close button does.
    PostMessageW(window, WM_CLOSE, 0, 0);
  };
  platform::run_web_window(look, hooks);
  EXPECT_EQ(events, (std::vector<std::string>{"shown", "open http://127.0.0.1:8765", "first frame"}));
  EXPECT_EQ(title, L"Plumora 11.9.8");
  EXPECT_TRUE(visible);
  // The program's own icon, not the system's generic one.
  EXPECT_NE(icon, nullptr);
  EXPECT_NE(icon, LoadIconW(nullptr, IDI_APPLICATION));
  EXPECT_EQ(text, L"O Plumora foi aberto no navegador.\n\nFeche esta janela para encerrá-lo.");
  EXPECT_EQ(FindWindowW(L"plumora", nullptr), nullptr);
}

// The message box titled `title` once it is up, within 10 s.
HWND wait_for_box(wchar_t const* title) {
  for (int tries = 0; tries < 200; ++tries) {
    if (HWND box = FindWindowW(L"#32770", title)) return box;
    Sleep(50);
  }
  return nullptr;
}

TEST(Win32NoticeWindow, AsksBeforeClosingAndStaysOpenUnlessAnsweredYes) {
  platform::WebWindowLook const look{"Plumora 11.9.8", "http://127.0.0.1:8765", 1500, 930, 1100, 720, BACKGROUND,
                                     "Aviso."};
  int asked = 0;
  platform::WebWindowHooks hooks;
  hooks.close_question = [&asked]() -> std::optional<platform::Question> {
    ++asked;
    return platform::Question{"Há downloads em andamento. Fechar mesmo assim?", "_Sim", "_Não"};
  };
  struct Seen {
    std::wstring text;
    std::wstring yes;
    std::wstring no;
    bool open_after_no = false;
  } seen;
  std::thread answering;
  hooks.first_frame = [&] {
    HWND window = FindWindowW(L"plumora", nullptr);
    answering = std::thread([window, &seen] {
      auto const item_text = [](HWND box, int item) {
        wchar_t text[256] = {};
        GetDlgItemTextW(box, item, text, 256);
        return std::wstring(text);
      };
      // As the window's close button does: first answered no, then yes.
      PostMessageW(window, WM_CLOSE, 0, 0);
      HWND box = wait_for_box(L"Plumora 11.9.8");
      if (box == nullptr) return;
      seen.yes = item_text(box, IDYES);
      seen.no = item_text(box, IDNO);
      // The text's static control has the id Windows gives it, 0xFFFF.
      seen.text = item_text(box, 0xFFFF);
      PostMessageW(box, WM_COMMAND, IDNO, 0);
      while (IsWindow(box)) Sleep(20);
      seen.open_after_no = IsWindowVisible(window) != FALSE;
      PostMessageW(window, WM_CLOSE, 0, 0);
      if (HWND again = wait_for_box(L"Plumora 11.9.8")) PostMessageW(again, WM_COMMAND, IDYES, 0);
    });
  };
  platform::run_web_window(look, hooks);
  answering.join();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(seen.text, L"Há downloads em andamento. Fechar mesmo assim?");
  EXPECT_EQ(seen.yes, L"&Sim");
  EXPECT_EQ(seen.no, L"&Não");
  EXPECT_TRUE(seen.open_after_no);
  EXPECT_EQ(FindWindowW(L"plumora", nullptr), nullptr);
}

}  // namespace

}  // namespace plumora::launcher

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new plumora::launcher::DesktopEnvironment);
  return RUN_ALL_TESTS();
}
