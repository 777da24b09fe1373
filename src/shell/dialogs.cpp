/*
 * Shows GTK choosers and message boxes without blocking and answers each request from the dialog's
 * response signal. show_dialog picks the kind of dialog, and the show function moves the reply to
 * the heap and passes it to the signal as its data. The matching done function takes that
 * ownership back, sends the answer and releases the dialog. This relies on one response per
 * dialog, as the reply is freed after the first.
 */
#include "shell/dialogs.h"

#include <cctype>
#include <memory>

namespace qm::shell {
namespace {

// A missing key and a value of the wrong type both give the empty string, so callers need only one
// fallback.
std::string text_of(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

struct ChooserJob {
  GtkFileChooserNative* dialog;
  bool multiple;
  Reply reply;
};

void chooser_done(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserJob> job(static_cast<ChooserJob*>(data));
  // Stays null when the user cancels, which the page can tell from a chosen path.
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    for (GSList* f = files; f; f = f->next) paths.push_back(static_cast<char*>(f->data));
    // The JSON array holds its own copies by now, so the list and its names can go.
    g_slist_free_full(files, g_free);
    // With multiple set the answer is an array even for one file; otherwise it is a bare string.
    if (job->multiple) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths[0];
    }
  }
  job->reply(Answer(std::move(answer)));
  // Drops the reference from show_chooser; a native chooser is not a widget that its parent would
  // destroy.
  g_object_unref(job->dialog);
}

void show_chooser(GtkWindow* parent, bool save, const Json& options, Reply reply) {
  const bool directory = !save && flag(options, "directory");
  const bool multiple = !save && flag(options, "multiple");
  std::string title = text_of(options, "title");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  if (title.empty()) title = save ? "Save" : directory ? "Choose a folder" : "Open";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent, action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // GTK 3 replaces an existing file without asking unless this is on.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Saving puts the value in the name field; opening takes it as the folder to start in.
  if (auto path = text_of(options, "defaultPath"); !path.empty()) {
    if (save) {
      gtk_file_chooser_set_current_name(chooser, path.c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    }
  }
  if (auto it = options.find("filters"); !directory && it != options.end() && it->is_array()) {
    for (const Json& f : *it) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, text_of(f, "name").c_str());
      if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
        for (const Json& e : *ext) {
          if (e.is_string()) gtk_file_filter_add_pattern(filter, extension_glob(e.get<std::string>()).c_str());
        }
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  auto* job = new ChooserJob{dialog, multiple, std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(chooser_done), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void message_done(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
  const bool ok = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  // A plain message answers "Ok" however it is closed. With OkCancel, Escape or the close button
  // counts as "Cancel".
  const bool asked = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "qm-ok-cancel")) != 0;
  (*reply)(Answer(Json(ok || !asked ? "Ok" : "Cancel")));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(GtkWindow* parent, const Json& args, Reply reply) {
  const std::string text = text_of(args, "message");
  const std::string title = text_of(args, "title");
  const std::string kind = text_of(args, "kind");
  const bool ok_cancel = text_of(args, "buttons") == "OkCancel";
  // An explicit kind outranks the question icon, so an error with OkCancel still looks like an
  // error.
  const GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING
                              : ok_cancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
  // The text is passed through "%s" so that a percent sign in it is shown, not taken as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_object_set_data(G_OBJECT(dialog), "qm-ok-cancel", GINT_TO_POINTER(ok_cancel ? 1 : 0));
  g_signal_connect(dialog, "response", G_CALLBACK(message_done), new Reply(std::move(reply)));
  gtk_widget_show(dialog);
}

}  // namespace

std::string extension_glob(const std::string& extension) {
  std::string glob = "*.";
  // Unsigned, because std::isalpha is undefined for negative char values.
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(c));
      glob += static_cast<char>(std::toupper(c));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      glob += '[';
      glob += static_cast<char>(c);
      glob += ']';
    } else {
      glob += static_cast<char>(c);
    }
  }
  return glob;
}

// A message has its fields at the top level of the arguments, a chooser under "options". Any
// command other than "message" and "save" opens files or folders.
void show_dialog(GtkWindow* parent, const std::string& command, const Json& args, Reply reply) {
  if (command == "message") return show_message(parent, args, std::move(reply));
  const Json options = args.is_object() && args.contains("options") && args["options"].is_object()
                           ? args["options"]
                           : Json::object();
  show_chooser(parent, command == "save", options, std::move(reply));
}

}  // namespace qm::shell
