// The desktop windows in Win32: the splash painted with GDI, images read
// through WIC. No web view can be had here yet (WebView2 is a later step), so
// the page goes to the system browser and the program's window is a notice
// that says so; closing it ends the program.
#include "platform/desktop.h"

#include "common/failure.h"
#include "common/path_text.h"

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <optional>
#include <string>

namespace plumora::platform {

namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t const* SPLASH_CLASS = L"plumora-splash";

// The notice's text column and the margin around it, in pixels.
constexpr int NOTICE_TEXT_WIDTH = 460;
constexpr int NOTICE_MARGIN = 24;

// A second launch waits this long for the running program's listener and its
// answer: a running program on a loaded machine (seen under Wine with every
// core busy) can take more than the 3 s the GTK side allows.
constexpr DWORD INSTANCE_TIMEOUT_MS = 10000;
constexpr DWORD INSTANCE_POLL_MS = 50;
constexpr UINT PRESENT_REQUEST = WM_APP + 1;
constexpr LRESULT PRESENT_ANSWER = 0x6f6b;  // "ok"

HINSTANCE module = nullptr;
std::wstring notice_class;    // the program's name, as the GTK side names its windows
std::wstring instance_class;  // the running program's listener for later launches

std::wstring wide(std::string_view text) { return path_from_utf8(text).native(); }

[[noreturn]] void raise_last_error(char const* call) {
  throw Failure("[WinError " + std::to_string(GetLastError()) + "] " + call, "OSError");
}

[[noreturn]] void raise_result(HRESULT result, char const* call) {
  throw Failure("[WinError " + std::to_string(static_cast<unsigned long>(result)) + "] " + call, "ImageError");
}

COLORREF colour_ref(Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

void handle_pending_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void fill(HDC dc, RECT const& area, Colour colour) {
  HBRUSH brush = CreateSolidBrush(colour_ref(colour));
  FillRect(dc, &area, brush);
  DeleteObject(brush);
}

// A top-down 32-bit bitmap of `image` with premultiplied alpha, as AlphaBlend takes it.
HBITMAP premultiplied_bitmap(RgbaImage const& image) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) raise_last_error("CreateDIBSection");
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t at = 0; at + 3 < image.pixels.size(); at += 4) {
    unsigned const alpha = image.pixels[at + 3];
    out[at] = static_cast<std::uint8_t>(image.pixels[at + 2] * alpha / 255);
    out[at + 1] = static_cast<std::uint8_t>(image.pixels[at + 1] * alpha / 255);
    out[at + 2] = static_cast<std::uint8_t>(image.pixels[at] * alpha / 255);
    out[at + 3] = static_cast<std::uint8_t>(alpha);
  }
  return bitmap;
}

HFONT splash_font(TextFont const& font) {
  HDC screen = GetDC(nullptr);
  int const height = -MulDiv(font.points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  // Windows offers the nearest sans font where the named one is missing.
  HFONT made = CreateFontW(height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_SWISS,
                           wide(font.family).c_str());
  if (made == nullptr) raise_last_error("CreateFontW");
  return made;
}

class Win32Splash final : public SplashWindow {
 public:
  explicit Win32Splash(SplashLook look) : look_(std::move(look)), drawn_(look_.elements.size()) {
    try {
      for (std::size_t at = 0; at < look_.elements.size(); ++at) {
        auto const& content = look_.elements[at].content;
        if (auto const* image = std::get_if<RgbaImage>(&content)) drawn_[at].image = premultiplied_bitmap(*image);
        if (auto const* text = std::get_if<SplashText>(&content)) drawn_[at].font = splash_font(text->font);
      }
      window_ = CreateWindowExW(WS_EX_TOOLWINDOW, SPLASH_CLASS, L"", WS_POPUP, look_.left, look_.top, look_.width,
                                look_.height, nullptr, nullptr, module, this);
      if (window_ == nullptr) raise_last_error("CreateWindowExW");
    } catch (...) {
      release();
      throw;
    }
    ShowWindow(window_, SW_SHOWNOACTIVATE);
  }

  ~Win32Splash() override {
    if (window_ != nullptr) DestroyWindow(window_);
    release();
  }

  void set_text(std::size_t element, std::string_view text) override {
    std::get<SplashText>(look_.elements.at(element).content).text = text;
  }

  void set_fill(std::size_t element, int width) override { drawn_.at(element).fill = width; }

  void draw() override {
    handle_pending_messages();
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
    GdiFlush();
  }

  void raise() override {
    SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  void close() override {
    HWND window = window_;
    window_ = nullptr;
    DestroyWindow(window);
    handle_pending_messages();
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto const* creation = reinterpret_cast<CREATESTRUCTW const*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Splash*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_PAINT && self != nullptr) {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      self->paint(dc);
      EndPaint(window, &paint);
      return 0;
    }
    if (message == WM_ERASEBKGND) return 1;  // painted whole in WM_PAINT
    return DefWindowProcW(window, message, wparam, lparam);
  }

 private:
  // What each element needs for painting, by its index in the look.
  struct Drawn {
    HBITMAP image = nullptr;
    HFONT font = nullptr;
    int fill = 0;
  };

  void release() {
    for (Drawn& drawn : drawn_) {
      if (drawn.image != nullptr) DeleteObject(drawn.image);
      if (drawn.font != nullptr) DeleteObject(drawn.font);
      drawn = {};
    }
  }

  // Off screen first, then copied in one piece: no flicker between stages.
  void paint(HDC target) {
    HDC dc = CreateCompatibleDC(target);
    HBITMAP canvas = CreateCompatibleBitmap(target, look_.width, look_.height);
    HGDIOBJ const old_canvas = SelectObject(dc, canvas);
    fill(dc, {0, 0, look_.width, look_.height}, look_.background);
    SetBkMode(dc, TRANSPARENT);
    // Stacked from the top, each element centred across.
    int top = 0;
    for (std::size_t at = 0; at < look_.elements.size(); ++at) {
      SplashElement const& element = look_.elements[at];
      top += element.space_above;
      if (auto const* image = std::get_if<RgbaImage>(&element.content)) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ const old = SelectObject(source, drawn_[at].image);
        BLENDFUNCTION const blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, (look_.width - image->width) / 2, top, image->width, image->height, source, 0, 0, image->width,
                   image->height, blend);
        SelectObject(source, old);
        DeleteDC(source);
        top += image->height;
      } else if (auto const* text = std::get_if<SplashText>(&element.content)) {
        HGDIOBJ const old = SelectObject(dc, drawn_[at].font);
        std::wstring const line = wide(text->text);
        SIZE extent{};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &extent);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SetTextColor(dc, colour_ref(text->colour));
        TextOutW(dc, (look_.width - extent.cx) / 2, top, line.c_str(), static_cast<int>(line.size()));
        SelectObject(dc, old);
        top += metrics.tmHeight;
      } else {
        auto const& bar = std::get<SplashBar>(element.content);
        int const left = (look_.width - bar.width) / 2;
        fill(dc, {left, top, left + bar.width, top + bar.height}, bar.track);
        if (drawn_[at].fill > 0) fill(dc, {left, top, left + drawn_[at].fill, top + bar.height}, bar.fill);
        top += bar.height;
      }
      top += element.space_below;
    }
    BitBlt(target, 0, 0, look_.width, look_.height, dc, 0, 0, SRCCOPY);
    SelectObject(dc, old_canvas);
    DeleteObject(canvas);
    DeleteDC(dc);
  }

  SplashLook look_;
  std::vector<Drawn> drawn_;
  HWND window_ = nullptr;
};

// The notice window while it runs, the one a later launch brings forward.
struct NoticeRun {
  HWND window = nullptr;
  std::string url;
  WebWindowHooks const& hooks;

  void hand_page() const {
    if (hooks.open_elsewhere) hooks.open_elsewhere(url);
  }

  // A later launch asks for the page: the browser gets it again.
  void present() const {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    hand_page();
  }
};

NoticeRun const* notice_run = nullptr;

// A button's words with GTK's mnemonic mark "_" as Win32's "&".
std::wstring button_label(std::string_view words) {
  std::wstring label;
  for (wchar_t const letter : wide(words)) {
    if (letter == L'&') label += L"&&";
    else label += letter == L'_' ? L'&' : letter;
  }
  return label;
}

// The question's own words for the message box's two buttons, set as the box
// first activates; the box itself offers only the system's Yes and No.
struct ButtonWords {
  std::wstring yes;
  std::wstring no;
};
ButtonWords const* box_words = nullptr;

LRESULT CALLBACK word_buttons(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE && box_words != nullptr) {
    HWND box = reinterpret_cast<HWND>(wparam);
    SetDlgItemTextW(box, IDYES, box_words->yes.c_str());
    SetDlgItemTextW(box, IDNO, box_words->no.c_str());
    box_words = nullptr;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Whether the window may close now: at once, or once the question is answered yes.
bool may_close(HWND window) {
  std::optional<Question> const question =
      notice_run != nullptr && notice_run->hooks.close_question ? notice_run->hooks.close_question() : std::nullopt;
  if (!question) return true;
  ButtonWords const words{button_label(question->yes), button_label(question->no)};
  box_words = &words;
  HHOOK const hook = SetWindowsHookExW(WH_CBT, word_buttons, nullptr, GetCurrentThreadId());
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  int const answer = MessageBoxW(window, wide(question->text).c_str(), title.c_str(),
                                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  box_words = nullptr;
  return answer == IDYES;
}

LRESULT CALLBACK notice_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE && !may_close(window)) return 0;
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK instance_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == PRESENT_REQUEST) {
    if (notice_run != nullptr) notice_run->present();
    return PRESENT_ANSWER;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void register_class(wchar_t const* name, WNDPROC procedure, HBRUSH background) {
  WNDCLASSEXW kind{};
  kind.cbSize = sizeof kind;
  kind.lpfnWndProc = procedure;
  kind.hInstance = module;
  // The program's own icon, the resource named as the program, where it has one.
  kind.hIcon = LoadIconW(module, notice_class.c_str());
  if (kind.hIcon == nullptr) kind.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  kind.hbrBackground = background;
  kind.lpszClassName = name;
  if (RegisterClassExW(&kind) == 0) raise_last_error("RegisterClassExW");
}

// The system's dialog font, for the notice.
HFONT message_font() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace

void start_desktop(std::string_view program_name) {
  module = GetModuleHandleW(nullptr);
  // WIC is a COM library; the windows' thread is its apartment.
  HRESULT const result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(result)) raise_result(result, "CoInitializeEx");
  notice_class = wide(program_name);
  instance_class = notice_class + L"-desktop";
  register_class(SPLASH_CLASS, Win32Splash::procedure, nullptr);
  register_class(notice_class.c_str(), notice_procedure, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  register_class(instance_class.c_str(), instance_procedure, nullptr);
}

ScreenArea main_screen() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  RECT const& area = info.rcMonitor;
  return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

RgbaImage load_rgba_image(std::filesystem::path const& file) {
  ComPtr<IWICImagingFactory> factory;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
  if (FAILED(result)) raise_result(result, "CoCreateInstance(WICImagingFactory)");
  ComPtr<IWICBitmapDecoder> decoder;
  result = factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                              &decoder);
  if (FAILED(result)) raise_result(result, "IWICImagingFactory::CreateDecoderFromFilename");
  ComPtr<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, &frame);
  if (FAILED(result)) raise_result(result, "IWICBitmapDecoder::GetFrame");
  ComPtr<IWICFormatConverter> converter;
  result = factory->CreateFormatConverter(&converter);
  if (FAILED(result)) raise_result(result, "IWICImagingFactory::CreateFormatConverter");
  result = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                 WICBitmapPaletteTypeCustom);
  if (FAILED(result)) raise_result(result, "IWICFormatConverter::Initialize");
  UINT width = 0;
  UINT height = 0;
  converter->GetSize(&width, &height);
  RgbaImage image{static_cast<int>(width), static_cast<int>(height), {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  result = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()), image.pixels.data());
  if (FAILED(result)) raise_result(result, "IWICFormatConverter::CopyPixels");
  return image;
}

std::unique_ptr<SplashWindow> open_splash(SplashLook const& look) {
  auto splash = std::make_unique<Win32Splash>(look);
  splash->draw();
  return splash;
}

void run_web_window(WebWindowLook const& look, WebWindowHooks const& hooks) {
  HFONT font = message_font();
  std::wstring const text = wide(look.notice);
  // The text's height at the column's width, as the static control lays it out.
  RECT text_area{0, 0, NOTICE_TEXT_WIDTH, 0};
  HDC screen = GetDC(nullptr);
  HGDIOBJ const old = SelectObject(screen, font);
  DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &text_area, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);

  DWORD const style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, NOTICE_TEXT_WIDTH + 2 * NOTICE_MARGIN, text_area.bottom + 2 * NOTICE_MARGIN};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  int const width = frame.right - frame.left;
  int const height = frame.bottom - frame.top;
  ScreenArea const screen_area = main_screen();
  HWND window = CreateWindowExW(0, notice_class.c_str(), wide(look.title).c_str(), style,
                                screen_area.left + (screen_area.width - width) / 2,
                                screen_area.top + (screen_area.height - height) / 2, width, height, nullptr, nullptr,
                                module, nullptr);
  if (window == nullptr) {
    DeleteObject(font);
    raise_last_error("CreateWindowExW");
  }
  HWND label = CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                               NOTICE_MARGIN, NOTICE_MARGIN, NOTICE_TEXT_WIDTH, text_area.bottom, window, nullptr,
                               module, nullptr);
  if (label != nullptr) SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  NoticeRun const run{window, look.url, hooks};
  notice_run = &run;
  if (hooks.shown) hooks.shown();
  run.hand_page();
  if (hooks.first_frame) hooks.first_frame();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  notice_run = nullptr;
  DeleteObject(font);
}

bool claim_single_instance(std::string_view name) {
  std::wstring const claim = L"Local\\" + wide(name) + L"-desktop";
  HANDLE mutex = CreateMutexW(nullptr, FALSE, claim.c_str());
  if (mutex == nullptr) raise_last_error("CreateMutexW");
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    // Both kept for the life of the program: the mutex's name is the claim,
    // the listener answers later launches.
    HWND listener = CreateWindowExW(0, instance_class.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (listener == nullptr) raise_last_error("CreateWindowExW");
    return true;
  }
  CloseHandle(mutex);
  // The running program makes its listener right after its claim.
  ULONGLONG const until = GetTickCount64() + INSTANCE_TIMEOUT_MS;
  HWND listener = nullptr;
  while ((listener = FindWindowExW(HWND_MESSAGE, nullptr, instance_class.c_str(), nullptr)) == nullptr &&
         GetTickCount64() < until) {
    Sleep(INSTANCE_POLL_MS);
  }
  if (listener != nullptr) {
    // The running program may then take the foreground from this one.
    DWORD running = 0;
    GetWindowThreadProcessId(listener, &running);
    AllowSetForegroundWindow(running);
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(listener, PRESENT_REQUEST, 0, 0, SMTO_ABORTIFHUNG, INSTANCE_TIMEOUT_MS, &answer) != 0 &&
        answer == PRESENT_ANSWER) {
      return false;
    }
  }
  throw Failure("no answer from the running program", "InstanceError");
}

void show_error_dialog(std::string_view title, std::string_view text) {
  MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace plumora::platform
