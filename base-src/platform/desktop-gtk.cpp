// The desktop windows in GTK 3, the web view in WebKitGTK 4.1.
#include "platform/desktop.h"

#include "common/failure.h"
#include "platform/gtk_thread.h"

#include <dlfcn.h>
#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plumora::platform {

namespace {

// WebKitGTK is loaded when the window opens rather than linked, so that a
// machine without it still gets the error dialog naming instalar_desktop
// instead of a loader error before anything shows.
constexpr char const* WEBKIT_LIBRARY = "libwebkit2gtk-4.1.so.0";

// How long one paint of the splash may take before the splash goes on
// without it (an unmapped window is never painted).
constexpr guint PAINT_WAIT_MS = 500;

GdkRGBA to_rgba(Colour colour) { return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0}; }

std::string css_hex(Colour colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
  return text;
}

// The window's own background, whatever the desktop theme says.
void paint_window_background(GtkWidget* window, Colour colour) {
  GtkCssProvider* provider = gtk_css_provider_new();
  std::string const css = "window { background-color: " + css_hex(colour) + "; background-image: none; }";
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void handle_pending_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

GtkWidget* text_widget(SplashText const& text) {
  GtkWidget* label = gtk_label_new(text.text.c_str());
  PangoFontDescription* font = pango_font_description_new();
  // fontconfig offers the nearest sans font where the named one is missing.
  std::string const families = text.font.family + ",sans-serif";
  pango_font_description_set_family(font, families.c_str());
  pango_font_description_set_size(font, text.font.points * PANGO_SCALE);
  pango_font_description_set_weight(font, text.font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_font_desc_new(font));
  pango_attr_list_insert(
      attributes, pango_attr_foreground_new(text.colour.red * 257, text.colour.green * 257, text.colour.blue * 257));
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
  pango_font_description_free(font);
  return label;
}

GtkWidget* image_widget(RgbaImage const& image) {
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
  g_bytes_unref(bytes);
  GtkWidget* widget = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return widget;
}

struct BarState {
  SplashBar look;
  int fill = 0;
};

gboolean draw_bar(GtkWidget*, cairo_t* cairo, gpointer data) {
  auto const* bar = static_cast<BarState const*>(data);
  auto const paint = [cairo](Colour colour, int width, int height) {
    cairo_set_source_rgb(cairo, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
    cairo_rectangle(cairo, 0, 0, width, height);
    cairo_fill(cairo);
  };
  paint(bar->look.track, bar->look.width, bar->look.height);
  if (bar->fill > 0) paint(bar->look.fill, bar->fill, bar->look.height);
  return TRUE;
}

class GtkSplash final : public SplashWindow {
 public:
  explicit GtkSplash(SplashLook const& look) : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_widget_set_size_request(window_, look.width, look.height);
    gtk_window_move(window, look.left, look.top);
    paint_window_background(window_, look.background);
    g_signal_connect_after(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                             ++static_cast<GtkSplash*>(self)->paints_;
                             return FALSE;
                           }),
                           this);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (SplashElement const& element : look.elements) {
      GtkWidget* widget = nullptr;
      if (auto const* image = std::get_if<RgbaImage>(&element.content)) {
        widget = image_widget(*image);
        bars_.emplace_back();
      } else if (auto const* text = std::get_if<SplashText>(&element.content)) {
        widget = text_widget(*text);
        bars_.emplace_back();
      } else {
        auto const& bar = std::get<SplashBar>(element.content);
        bars_.push_back(std::make_unique<BarState>(BarState{bar}));
        widget = gtk_drawing_area_new();
        gtk_widget_set_size_request(widget, bar.width, bar.height);
        g_signal_connect(widget, "draw", G_CALLBACK(draw_bar), bars_.back().get());
      }
      gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
      gtk_widget_set_margin_top(widget, element.space_above);
      gtk_widget_set_margin_bottom(widget, element.space_below);
      gtk_box_pack_start(GTK_BOX(column), widget, FALSE, FALSE, 0);
      widgets_.push_back(widget);
    }
    gtk_container_add(GTK_CONTAINER(window_), column);
    gtk_widget_show_all(window_);
  }

  ~GtkSplash() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  void set_text(std::size_t element, std::string_view text) override {
    gtk_label_set_text(GTK_LABEL(widgets_.at(element)), std::string(text).c_str());
  }

  void set_fill(std::size_t element, int width) override {
    bars_.at(element)->fill = width;
    gtk_widget_queue_draw(widgets_[element]);
  }

  void draw() override {
    handle_pending_events();
    unsigned const before = paints_;
    gtk_widget_queue_draw(window_);
    bool late = false;
    guint const guard = g_timeout_add(
        PAINT_WAIT_MS,
        +[](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &late);
    while (paints_ == before && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(guard);
    gdk_display_sync(gtk_widget_get_display(window_));
  }

  void raise() override {
    gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
    gdk_window_raise(gtk_widget_get_window(window_));
    gdk_display_flush(gtk_widget_get_display(window_));
  }

  void close() override {
    GtkWidget* window = window_;
    window_ = nullptr;
    gtk_widget_destroy(window);
    handle_pending_events();
    gdk_display_flush(gdk_display_get_default());
  }

 private:
  GtkWidget* window_;
  std::vector<GtkWidget*> widgets_;
  std::vector<std::unique_ptr<BarState>> bars_;  // by element; empty for other kinds
  unsigned paints_ = 0;
};

struct WebKit {
  decltype(&webkit_web_view_new) web_view_new;
  decltype(&webkit_web_view_get_settings) web_view_get_settings;
  decltype(&webkit_settings_set_enable_developer_extras) settings_set_enable_developer_extras;
  decltype(&webkit_web_view_set_background_color) web_view_set_background_color;
  decltype(&webkit_web_view_load_uri) web_view_load_uri;
  decltype(&webkit_web_view_get_user_content_manager) web_view_get_user_content_manager;
  decltype(&webkit_user_content_manager_register_script_message_handler) register_script_message_handler;
  decltype(&webkit_user_script_new) user_script_new;
  decltype(&webkit_user_content_manager_add_script) add_script;
  decltype(&webkit_user_script_unref) user_script_unref;
  decltype(&webkit_navigation_policy_decision_get_navigation_action) navigation_decision_action;
  decltype(&webkit_navigation_action_get_request) navigation_action_request;
  decltype(&webkit_uri_request_get_uri) request_uri;
  decltype(&webkit_policy_decision_ignore) policy_decision_ignore;
  decltype(&webkit_web_view_get_uri) web_view_get_uri;
  decltype(&webkit_notification_permission_request_get_type) notification_permission_request_type;
  decltype(&webkit_permission_request_allow) permission_request_allow;
  decltype(&webkit_permission_request_deny) permission_request_deny;
};

template <typename Function>
void resolve(void* library, char const* name, Function& function) {
  void* found = dlsym(library, name);
  if (found == nullptr) throw Failure(dlerror(), "WebViewError");
  function = reinterpret_cast<Function>(found);
}

WebKit load_webkit() {
  void* library = dlopen(WEBKIT_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) throw Failure(dlerror(), "WebViewError");
  WebKit webkit;
  resolve(library, "webkit_web_view_new", webkit.web_view_new);
  resolve(library, "webkit_web_view_get_settings", webkit.web_view_get_settings);
  resolve(library, "webkit_settings_set_enable_developer_extras", webkit.settings_set_enable_developer_extras);
  resolve(library, "webkit_web_view_set_background_color", webkit.web_view_set_background_color);
  resolve(library, "webkit_web_view_load_uri", webkit.web_view_load_uri);
  resolve(library, "webkit_web_view_get_user_content_manager", webkit.web_view_get_user_content_manager);
  resolve(library, "webkit_user_content_manager_register_script_message_handler",
          webkit.register_script_message_handler);
  resolve(library, "webkit_user_script_new", webkit.user_script_new);
  resolve(library, "webkit_user_content_manager_add_script", webkit.add_script);
  resolve(library, "webkit_user_script_unref", webkit.user_script_unref);
  resolve(library, "webkit_navigation_policy_decision_get_navigation_action", webkit.navigation_decision_action);
  resolve(library, "webkit_navigation_action_get_request", webkit.navigation_action_request);
  resolve(library, "webkit_uri_request_get_uri", webkit.request_uri);
  resolve(library, "webkit_policy_decision_ignore", webkit.policy_decision_ignore);
  resolve(library, "webkit_web_view_get_uri", webkit.web_view_get_uri);
  resolve(library, "webkit_notification_permission_request_get_type", webkit.notification_permission_request_type);
  resolve(library, "webkit_permission_request_allow", webkit.permission_request_allow);
  resolve(library, "webkit_permission_request_deny", webkit.permission_request_deny);
  return webkit;
}

// The page says, from its second animation frame on, that it has drawn a
// frame of its own; the window's next draw then shows it.
constexpr char const* FRAME_MESSAGE = "plumoraFrame";
constexpr char const* FRAME_SCRIPT =
    "requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.plumoraFrame.postMessage('')));";

// The running web window, the one a later program brings to the front.
GtkWidget* web_window = nullptr;

struct WindowRun {
  WebKit const& webkit;
  WebWindowHooks const& hooks;
  GtkWidget* view = nullptr;
  bool frame_ready = false;  // the page (or an error page) has drawn
  bool frame_told = false;
  guint frame_timer = 0;

  void tell_first_frame() {
    if (frame_told) return;
    frame_told = true;
    if (frame_timer != 0) g_source_remove(frame_timer);
    frame_timer = 0;
    if (hooks.first_frame) hooks.first_frame();
  }

  void page_drew() {
    frame_ready = true;
    gtk_widget_queue_draw(view);
  }

  // Navigations away from the page, and new windows, go to the system's browser.
  bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return false;
    }
    WebKitNavigationAction* action =
        webkit.navigation_decision_action(reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
    char const* uri = webkit.request_uri(webkit.navigation_action_request(action));
    std::string const address = uri != nullptr ? uri : "";
    bool const inside =
        type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (!hooks.stays_inside || hooks.stays_inside(address));
    if (inside) return false;
    webkit.policy_decision_ignore(decision);
    if (hooks.open_elsewhere && !address.empty()) hooks.open_elsewhere(address);
    return true;
  }

  // Notifications for the pages `may_notify` holds for; every other request is refused.
  void decide_permission(WebKitPermissionRequest* request) {
    char const* uri = webkit.web_view_get_uri(reinterpret_cast<WebKitWebView*>(view));
    bool const notification = G_TYPE_CHECK_INSTANCE_TYPE(request, webkit.notification_permission_request_type());
    if (notification && uri != nullptr && hooks.may_notify && hooks.may_notify(uri)) {
      webkit.permission_request_allow(request);
    } else {
      webkit.permission_request_deny(request);
    }
  }

  // Whether the window may close now: at once, or once the question is answered yes.
  bool may_close(GtkWidget* window) const {
    std::optional<Question> const question = hooks.close_question ? hooks.close_question() : std::nullopt;
    if (!question) return true;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", question->text.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), question->no.c_str(), GTK_RESPONSE_NO, question->yes.c_str(),
                           GTK_RESPONSE_YES, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
    gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(GTK_WINDOW(window)));
    int const answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return answer == GTK_RESPONSE_YES;
  }
};

void watch_first_frame(WindowRun& run) {
  auto* view = reinterpret_cast<WebKitWebView*>(run.view);
  WebKitUserContentManager* content = run.webkit.web_view_get_user_content_manager(view);
  g_signal_connect(content, (std::string("script-message-received::") + FRAME_MESSAGE).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer data) {
                     static_cast<WindowRun*>(data)->page_drew();
                   }),
                   &run);
  run.webkit.register_script_message_handler(content, FRAME_MESSAGE);
  WebKitUserScript* script = run.webkit.user_script_new(FRAME_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  run.webkit.add_script(content, script);
  run.webkit.user_script_unref(script);
  // An address that does not answer gets WebKit's error page instead.
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
                     static_cast<WindowRun*>(data)->page_drew();
                     return FALSE;
                   }),
                   &run);
  g_signal_connect_after(run.view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                           auto* self = static_cast<WindowRun*>(data);
                           if (self->frame_ready && !self->frame_told) {
                             // Told once the drawn frame has reached the screen.
                             g_idle_add(
                                 +[](gpointer run) -> gboolean {
                                   static_cast<WindowRun*>(run)->tell_first_frame();
                                   return G_SOURCE_REMOVE;
                                 },
                                 self);
                           }
                           return FALSE;
                         }),
                         &run);
  run.frame_timer = g_timeout_add(
      static_cast<guint>(run.hooks.first_frame_limit.count()),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WindowRun*>(data);
        self->frame_timer = 0;
        self->tell_first_frame();
        return G_SOURCE_REMOVE;
      },
      &run);
}

}  // namespace

void start_desktop(std::string_view program_name) {
  g_set_prgname(std::string(program_name).c_str());
  // The splash is placed by its screen coordinates, which only X11 honours;
  // a Wayland desktop runs us through XWayland, and Wayland alone serves
  // only where there is no X server at all.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr)) {
    char const* display = std::getenv("DISPLAY");
    throw Failure(std::string("cannot open display: ") + (display != nullptr ? display : ""), "GtkError");
  }
  gtk_window_set_default_icon_name(std::string(program_name).c_str());
  gtk_thread_adopt_current();
}

ScreenArea main_screen() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

RgbaImage load_rgba_image(std::filesystem::path const& file) {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (loaded == nullptr) {
    std::string const message = error->message;
    g_error_free(error);
    throw Failure(message, "ImageError");
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (rgba == nullptr) throw Failure("image without RGBA form: " + file.string(), "ImageError");
  RgbaImage image{gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba), {}};
  auto const row_bytes = static_cast<std::size_t>(image.width) * 4;
  image.pixels.resize(row_bytes * image.height);
  guint8 const* source = gdk_pixbuf_read_pixels(rgba);
  int const stride = gdk_pixbuf_get_rowstride(rgba);
  for (int row = 0; row < image.height; ++row) {
    std::memcpy(image.pixels.data() + row * row_bytes, source + static_cast<std::ptrdiff_t>(row) * stride, row_bytes);
  }
  g_object_unref(rgba);
  return image;
}

std::unique_ptr<SplashWindow> open_splash(SplashLook const& look) {
  auto splash = std::make_unique<GtkSplash>(look);
  splash->draw();
  return splash;
}

void run_web_window(WebWindowLook const& look, WebWindowHooks const& hooks) {
  WebKit const webkit = load_webkit();
  GtkWidget* view = webkit.web_view_new();
  if (view == nullptr) throw Failure("WebKitWebView could not be created", "WebViewError");
  auto* web_view = reinterpret_cast<WebKitWebView*>(view);
  WindowRun run{webkit, hooks, view};
  watch_first_frame(run);
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     return static_cast<WindowRun*>(data)->decide(decision, type) ? TRUE : FALSE;
                   }),
                   &run);
  g_signal_connect(view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer data) -> gboolean {
                     static_cast<WindowRun*>(data)->decide_permission(request);
                     return TRUE;
                   }),
                   &run);
  webkit.settings_set_enable_developer_extras(webkit.web_view_get_settings(web_view), FALSE);
  GdkRGBA const background = to_rgba(look.background);
  webkit.web_view_set_background_color(web_view, &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), look.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), look.width, look.height);
  GdkGeometry limits{};
  limits.min_width = look.min_width;
  limits.min_height = look.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  paint_window_background(window, look.background);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* closing, GdkEvent*, gpointer data) -> gboolean {
                     return static_cast<WindowRun*>(data)->may_close(closing) ? FALSE : TRUE;
                   }),
                   &run);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     web_window = nullptr;
                     gtk_main_quit();
                   }),
                   nullptr);
  webkit.web_view_load_uri(web_view, look.url.c_str());
  gtk_widget_show_all(window);
  web_window = window;
  if (hooks.shown) hooks.shown();
  gtk_main();
  if (run.frame_timer != 0) g_source_remove(run.frame_timer);
}

void show_error_dialog(std::string_view title, std::string_view text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  handle_pending_events();
}

namespace {

// Each side waits this long for the other.
constexpr guint INSTANCE_TIMEOUT_SECONDS = 3;
constexpr char const* PRESENT_REQUEST = "present";
constexpr char const* PRESENT_ANSWER = "ok\n";

// An abstract socket name: no file to leave behind, gone with its owner.
GSocketAddress* instance_address(std::string_view name) {
  std::string const path = std::string(name) + "-desktop-" + std::to_string(getuid());
  return g_unix_socket_address_new_with_type(path.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT);
}

// The running program's side: a request of the same user brings the window
// to the front, with the later program's start-up id when it has one.
gboolean on_instance_request(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
  GSocket* socket = g_socket_connection_get_socket(connection);
  GCredentials* peer = g_socket_get_credentials(socket, nullptr);
  bool const same_user = peer != nullptr && g_credentials_get_unix_user(peer, nullptr) == getuid();
  if (peer != nullptr) g_object_unref(peer);
  if (!same_user) return TRUE;
  g_socket_set_timeout(socket, INSTANCE_TIMEOUT_SECONDS);
  char request[256] = {};
  gssize const got = g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(connection)), request,
                                         sizeof request - 1, nullptr, nullptr);
  std::string_view text(request, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (!text.starts_with(PRESENT_REQUEST)) return TRUE;
  text.remove_prefix(std::string_view(PRESENT_REQUEST).size());
  if (text.starts_with(' ')) text.remove_prefix(1);
  std::string const startup_id(text.substr(0, text.find('\n')));
  if (web_window != nullptr) {
    if (startup_id.empty())
      gtk_window_present(GTK_WINDOW(web_window));
    else
      gtk_window_set_startup_id(GTK_WINDOW(web_window), startup_id.c_str());
  }
  g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), PRESENT_ANSWER,
                            std::strlen(PRESENT_ANSWER), nullptr, nullptr, nullptr);
  return TRUE;
}

// The later program's side: asks the running one to come to the front.
void ask_running_instance(GSocketAddress* address) {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, INSTANCE_TIMEOUT_SECONDS);
  GError* error = nullptr;
  GSocketConnection* connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
  g_object_unref(client);
  std::string answer;
  if (connection != nullptr) {
    char const* startup_id = std::getenv("DESKTOP_STARTUP_ID");
    std::string const request =
        std::string(PRESENT_REQUEST) + (startup_id != nullptr ? std::string(" ") + startup_id : "") + "\n";
    char reply[16] = {};
    gsize got = 0;
    if (g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), request.data(),
                                  request.size(), nullptr, nullptr, &error) &&
        g_input_stream_read_all(g_io_stream_get_input_stream(G_IO_STREAM(connection)), reply, sizeof reply - 1, &got,
                                nullptr, &error)) {
      answer.assign(reply, got);
    }
    g_object_unref(connection);
  }
  if (answer == PRESENT_ANSWER) return;
  std::string const message = error != nullptr ? error->message : "no answer from the running program";
  if (error != nullptr) g_error_free(error);
  throw Failure(message, "InstanceError");
}

}  // namespace

bool claim_single_instance(std::string_view name) {
  GSocketAddress* address = instance_address(name);
  GSocketService* service = g_socket_service_new();
  GError* error = nullptr;
  bool const owner = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                   G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error) != FALSE;
  if (owner) {
    // Kept for the life of the program: its name is the claim.
    g_signal_connect(service, "incoming", G_CALLBACK(on_instance_request), nullptr);
    g_socket_service_start(service);
    g_object_unref(address);
    return true;
  }
  bool const taken = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE);
  std::string const message = error->message;
  g_error_free(error);
  g_object_unref(service);
  try {
    if (!taken) throw Failure(message, "InstanceError");
    ask_running_instance(address);
  } catch (...) {
    g_object_unref(address);
    throw;
  }
  g_object_unref(address);
  return false;
}
}  // namespace plumora::platform
