#include "platform/folder_chooser.h"

#include "platform/gtk_thread.h"

#include <gtk/gtk.h>

#include <future>

namespace plumora::platform {

namespace {

struct Choice {
  std::promise<std::optional<std::filesystem::path>> picked;
};

// Runs on the GTK thread when the chooser closes in any way.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* choice = static_cast<Choice*>(data);
  std::optional<std::filesystem::path> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); name != nullptr) {
      picked = std::filesystem::path(name);
      g_free(name);
    }
  }
  // A typed name that is no existing folder is not accepted.
  std::error_code ec;
  if (picked && !std::filesystem::is_directory(*picked, ec)) return;
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  choice->picked.set_value(picked);
}

}  // namespace

std::optional<std::filesystem::path> choose_folder(std::string const& title, std::filesystem::path const& start) {
  Choice choice;
  auto picked = choice.picked.get_future();
  // The chooser is not run modally: the GTK thread stays free for the
  // desktop window and for other choosers while this request waits.
  gtk_thread_run([&] {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancelar",
                                    GTK_RESPONSE_CANCEL, "_Selecionar", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), FALSE);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), &choice);
    gtk_window_present(GTK_WINDOW(dialog));
  });
  return picked.get();
}

}  // namespace plumora::platform
