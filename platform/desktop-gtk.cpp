// The desktop windows in GTK 3, the web view in WebKitGTK 4.1.
#include "platform/desktop.h"

#include "common/failure.h"
#include "platform/gtk_thread.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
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

GdkRGBA to_rgba(Colour colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
}

// Eight characters hold '#', six digits and the NUL. Red 255, green 128, blue 0 gives "#FF8000".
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
  // A provider added to one style context applies to that widget and not to its children. The
  // context keeps its own reference, so ours can be dropped below.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// Runs what is already queued without blocking, and returns when nothing is pending.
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
  pango_attr_list_insert(attributes,
                         pango_attr_foreground_new(text.colour.red * 257, text.colour.green * 257, text.colour.blue * 257));
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
  pango_font_description_free(font);
  return label;
}

GtkWidget* image_widget(RgbaImage const& image) {
  // Copies the pixels, so the widget does not depend on `image` afterwards. They must be packed
  // RGBA rows, width * 4 bytes apart, as load_rgba_image() makes them.
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
  g_bytes_unref(bytes);
  GtkWidget* widget = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return widget;
}

// What draw_bar() needs to paint one bar: its look, and the width in pixels filled so far.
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
  // The track covers the whole bar and the fill goes over it from the left edge, so the order
  // matters. A bar 200 wide with a fill of 50 shows a quarter filled.
  paint(bar->look.track, bar->look.width, bar->look.height);
  if (bar->fill > 0) paint(bar->look.fill, bar->fill, bar->look.height);
  // TRUE stops the signal here, so nothing else draws over the bar.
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
    // Counts the finished paints of the window, which is how draw() knows that one has happened.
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
        // An empty slot keeps bars_ in step with widgets_.
        bars_.emplace_back();
      } else if (auto const* text = std::get_if<SplashText>(&element.content)) {
        widget = text_widget(*text);
        bars_.emplace_back();
      } else {
        auto const& bar = std::get<SplashBar>(element.content);
        // Allocated on its own because the draw handler keeps its address, which must stay the
        // same when the vector grows.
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
    // Runs before the members are destroyed, so no bar can be asked to draw after its state is
    // gone. close() leaves a null pointer here.
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  void set_text(std::size_t element, std::string_view text) override {
    // `element` must be a text; an index out of range throws. The copy supplies the NUL that a
    // string_view need not have.
    gtk_label_set_text(GTK_LABEL(widgets_.at(element)), std::string(text).c_str());
  }

  void set_fill(std::size_t element, int width) override {
    // `element` must be a bar, since the slots of the other kinds hold a null pointer. The index
    // is checked here, which covers the unchecked access below.
    bars_.at(element)->fill = width;
    gtk_widget_queue_draw(widgets_[element]);
  }

  void draw() override {
    handle_pending_events();
    unsigned const before = paints_;
    gtk_widget_queue_draw(window_);
    bool late = false;
    guint const guard = g_timeout_add(
        PAINT_WAIT_MS, +[](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &late);
    while (paints_ == before && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(guard);
    gdk_display_sync(gtk_widget_get_display(window_));
  }

  void close() override {
    GtkWidget* window = window_;
    // Cleared before the destruction, so that the destructor does not destroy the window again.
    // draw() and raise() use this pointer and must not be called afterwards.
    window_ = nullptr;
    gtk_widget_destroy(window);
    // The caller may not return to a main loop for a while; handling the events and flushing here
    // makes the window disappear now. The default display is used because the window can no longer
    // name its own.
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
};

template <typename Function>
void resolve(void* library, char const* name, Function& function) {
  void* found = dlsym(library, name);
  // dlerror() describes the latest failure, so it is read before another dl call is made.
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
  return webkit;
}

}  // namespace

void start_desktop(std::string_view program_name) {
  g_set_prgname(std::string(program_name).c_str());
  // The splash is placed by its screen coordinates, which only X11 honours;
  // a Wayland desktop runs us through XWayland, and Wayland alone serves
  // only where there is no X server at all.
  gdk_set_allowed_backends("x11,*");
  // Unlike gtk_init(), this returns when there is no display instead of ending the program, so the
  // caller gets a Failure to handle.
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
  // A display need not have a primary monitor; the first one then stands in.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  // The corner is part of the result because the monitor need not start at 0,0: one to the right
  // of a 1920 wide screen may have x = 1920.
  return {area.x, area.y, area.width, area.height};
}

RgbaImage load_rgba_image(std::filesystem::path const& file) {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (loaded == nullptr) {
    // Copied first, because freeing the error frees its message too.
    std::string const message = error->message;
    g_error_free(error);
    throw Failure(message, "ImageError");
  }
  // Makes a new pixbuf with four channels. FALSE means that no colour is turned transparent; an
  // image without alpha becomes opaque, and existing alpha is kept.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (rgba == nullptr) throw Failure("image without RGBA form: " + file.string(), "ImageError");
  RgbaImage image{gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba), {}};
  // Widened before the multiplication, so that the sizes are not computed in int.
  auto const row_bytes = static_cast<std::size_t>(image.width) * 4;
  image.pixels.resize(row_bytes * image.height);
  guint8 const* source = gdk_pixbuf_read_pixels(rgba);
  int const stride = gdk_pixbuf_get_rowstride(rgba);
  for (int row = 0; row < image.height; ++row) {
    // Rows in a pixbuf may be padded, so they start `stride` bytes apart. Copying row by row
    // leaves the padding out and gives the packed rows that image_widget() expects.
    std::memcpy(image.pixels.data() + row * row_bytes, source + static_cast<std::ptrdiff_t>(row) * stride, row_bytes);
  }
  g_object_unref(rgba);
  return image;
}

std::unique_ptr<SplashWindow> open_splash(SplashLook const& look) {
  auto splash = std::make_unique<GtkSplash>(look);
  // Painted once before it is handed over, so the splash is on screen when this returns, unless
  // the paint ran into its time limit.
  splash->draw();
  return splash;
}

void run_web_window(WebWindowLook const& look) {
  WebKit const webkit = load_webkit();
  GtkWidget* view = webkit.web_view_new();
  if (view == nullptr) throw Failure("WebKitWebView could not be created", "WebViewError");
  auto* web_view = reinterpret_cast<WebKitWebView*>(view);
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
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit.web_view_load_uri(web_view, look.url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
}

void show_error_dialog(std::string_view title, std::string_view text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Lets the dialog leave the screen even if no main loop runs after this.
  handle_pending_events();
}

}  // namespace plumora::platform
