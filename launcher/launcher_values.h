#pragma once
// The desktop launcher's fixed values, under their given names.
#include <array>
#include <chrono>
#include <string_view>

namespace plumora::launcher {

inline constexpr std::string_view APP_TITLE = "Plumora";
inline constexpr std::string_view APP_VERSION = "11.9.8";
inline constexpr std::string_view LOCAL_URL = "http://127.0.0.1:8765";

// The window class and icon name, as the desktop entry names them.
inline constexpr std::string_view PROGRAM_NAME = "plumora";

inline constexpr std::string_view LOGO_FILE = "assets/velkaro_logo.png";

// Splash window.
inline constexpr int SPLASH_WIDTH = 620;
inline constexpr int SPLASH_HEIGHT = 360;
inline constexpr std::string_view SPLASH_BACKGROUND = "#090D13";
inline constexpr std::string_view SPLASH_FONT = "Segoe UI";

inline constexpr int LOGO_MAX_WIDTH = 390;
inline constexpr int LOGO_MAX_HEIGHT = 105;
inline constexpr int LOGO_SPACE_ABOVE = 54;
inline constexpr int LOGO_SPACE_BELOW = 24;

// One text row of the splash, as its table gives it.
struct SplashTextRow {
  std::string_view text;
  std::string_view colour;
  int points;
  bool bold;
  int space_above;
  int space_below;
};

inline constexpr SplashTextRow LOGO_FALLBACK{"VELKARO", "white", 25, true, 70, 25};
inline constexpr SplashTextRow SPLASH_TITLE{APP_TITLE, "#F4F7FB", 22, true, 0, 0};
inline constexpr SplashTextRow SPLASH_SUBTITLE{
    "Downloader e central inteligente de mídias", "#8C99AE", 10, false, 5, 26};
inline constexpr SplashTextRow SPLASH_STATUS{"Inicializando componentes...", "#7F8A9D", 9, false, 12, 0};

inline constexpr int BAR_WIDTH = 410;
inline constexpr int BAR_HEIGHT = 6;
inline constexpr std::string_view BAR_TRACK = "#171E29";
inline constexpr std::string_view BAR_FILL = "#20C975";

struct SplashStage {
  int percent;
  std::string_view status;
};

inline constexpr std::array<SplashStage, 4> SPLASH_STAGES{{
    {18, "Inicializando componentes..."},
    {68, "Preparando mecanismos de mídia..."},
    {88, "Carregando interface..."},
    {100, "Pronto."},
}};
inline constexpr std::chrono::milliseconds STAGE_TIME{240};

// While the service starts, the splash is painted again this often.
inline constexpr std::chrono::milliseconds SPLASH_REPAINT{50};

// Desktop window.
inline constexpr int WINDOW_WIDTH = 1500;
inline constexpr int WINDOW_HEIGHT = 930;
inline constexpr int WINDOW_MIN_WIDTH = 1100;
inline constexpr int WINDOW_MIN_HEIGHT = 720;
inline constexpr std::string_view WINDOW_BACKGROUND = "#080B12";

// The window's text where the system has no window for the page (Windows
// without Microsoft Edge): the page is then in the system browser.
inline constexpr std::string_view BROWSER_NOTICE =
    "O Plumora foi aberto no seu navegador padrão, no endereço http://127.0.0.1:8765.\n\n"
    "Mantenha esta janela aberta enquanto usa o Plumora; ao fechá-la, o Plumora é encerrado. "
    "Para voltar à página, abra o Plumora de novo pelo menu Iniciar.";

// Where the program's window (Edge, on Windows) keeps its own profile, in the
// user's data folder.
inline constexpr std::string_view WINDOW_PROFILE_FOLDER = "janela";

// The splash gives way at the page's first frame, or after this at the latest.
inline constexpr std::chrono::milliseconds FIRST_FRAME_LIMIT{15000};

// Dialog of a second launch whose running program does not answer.
inline constexpr std::string_view INSTANCE_FIRST_LINE = "O Plumora já está aberto, mas não respondeu.";
inline constexpr std::string_view INSTANCE_LAST_LINE =
    "Feche a janela do Plumora que está aberta (ou encerre o programa) e tente novamente.";

// Asked before the window closes while downloads or analyses run; "no" keeps it open.
inline constexpr std::string_view CLOSE_WHILE_RUNNING = "Há downloads em andamento. Fechar mesmo assim?";
inline constexpr std::string_view CLOSE_YES = "_Sim";
inline constexpr std::string_view CLOSE_NO = "_Não";

// Error dialog; its last line, what to do about it, is the system's own
// (platform::window_repair_step).
inline constexpr std::string_view ERROR_FIRST_LINE = "Não foi possível abrir a janela do aplicativo.";

// Dialog of a service that could not start; the reason follows the first line.
inline constexpr std::string_view START_FIRST_LINE = "Não foi possível iniciar o Plumora.";

// Before the system's own text (English, as a rule) at a dialog's end.
inline constexpr std::string_view TECHNICAL_LABEL = "Detalhes técnicos: ";

}  // namespace plumora::launcher
