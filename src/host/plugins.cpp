/*
 * Runs the native operations that the page calls by name, such as window control, opening links,
 * autostart, the clipboard and file dialogs. call_plugin finds the command in the operations()
 * table, bundles the app, the calling window and the arguments into a PluginCall, and runs the
 * entry. Most entries are plain functions that return a result, which sync() passes to the reply
 * at once. The dialog entries may instead keep the reply until the user answers, with
 * PendingDialog carrying it to on_dialog_response.
 */
#include "host/plugins.h"

#include <atomic>
#include <map>

#include "common/answer_once.h"
#include "common/files.h"
#include "host/autostart.h"
#include "host/bridge_protocol.h"
#include "host/default_opener.h"
#include "host/desktop_app.h"
#include "host/dialog_options.h"
#include "host/dialog_queue.h"
#include "lib/args.h"

namespace host {

namespace {

// Holds references into call_plugin's frame and parameters, so it is valid only while the
// operation runs. Work that finishes later must take its own copies, as open_dialog does by moving
// the reply into PendingDialog.
struct PluginCall {
  DesktopApp& app;
  const std::string& label;  // the calling window
  lib::Args& args;
};

using Operation = std::function<void(PluginCall&, PluginReply)>;
using SyncOperation = std::function<common::Result<common::Json>(PluginCall&)>;

// The window an operation acts on: its `label` argument, else the caller's window.
common::Result<HostWindow*> target_window(PluginCall& call) {
  MU_TRY(auto label, call.args.optional_string("label"));
  HostWindow* window = call.app.window(label.value_or(call.label));
  if (window == nullptr) return common::fail("window not found");
  return window;
}

common::Result<common::Json> event_listen(PluginCall&) {
  // Listeners live in the page's shim; every event already reaches every window.
  static std::atomic<std::int64_t> next_id{1};
  // The ids run 1, 2, 3 and so on through one counter for all windows, so listeners in different
  // windows do not share an id.
  return next_id++;
}

common::Result<common::Json> event_emit(PluginCall& call) {
  MU_TRY(std::string event, call.args.string("event"));
  // Any JSON value may be the payload; absent means null.
  MU_TRY(common::Json payload, call.args.optional_value("payload"));
  call.app.emit(event, payload);
  return nullptr;
}

// The request comes from the page and brings no GDK button event along, so the drag is started
// from the pointer's current position on the screen, as if button 1 had been pressed there.
common::Result<common::Json> window_start_dragging(PluginCall& call) {
  MU_TRY(HostWindow * window, target_window(call));
  GdkDisplay* display = gtk_widget_get_display(window->window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window->window), 1, x, y, GDK_CURRENT_TIME);
  return nullptr;
}

common::Result<common::Json> window_toggle_maximize(PluginCall& call) {
  MU_TRY(HostWindow * window, target_window(call));
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  gtk_window_is_maximized(gtk_window) ? gtk_window_unmaximize(gtk_window) : gtk_window_maximize(gtk_window);
  return nullptr;
}

common::Result<common::Json> window_hide(PluginCall& call) {
  MU_TRY(HostWindow * window, target_window(call));
  // The page hides the main window at a start at login; only the status-bar icon could bring it
  // back, so without a host showing the icon the window stays.
  if (window->label == lib::kMainWindowLabel && !call.app.tray_has_host()) {
    // Only the main window is held back; other windows hide without asking for the icon.
    return common::fail("the main window stays shown: no status-bar icon could bring it back");
  }
  gtk_widget_hide(window->window);
  return nullptr;
}

common::Result<common::Json> window_get_all(PluginCall& call) {
  common::Json labels = common::Json::array();
  for (const auto& label : call.app.window_labels()) labels.push_back(label);
  return labels;
}

// Registers the running executable: the /proc/self/exe link resolves to its path however the
// program was started. GLib allocates the string, so it is copied and freed before the call that
// can return early.
common::Result<common::Json> autostart_enable(PluginCall&) {
  char* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (executable == nullptr) return common::fail("could not find the program's own path");
  const std::string path(executable);
  g_free(executable);
  MU_CHECK(enable_autostart(path));
  return nullptr;
}

// On failure GLib hands over an error object; its message is copied out before the object is
// freed.
common::Result<common::Json> launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    return common::fail(text);
  }
  return nullptr;
}

common::Result<common::Json> opener_open_url(PluginCall& call) {
  MU_TRY(std::string url, call.args.string("url"));
  // The scope belongs to the calling window, not to a window named in the arguments. The check
  // must stay ahead of launch_uri, which passes on whatever address it gets.
  MU_CHECK(check_open_url(call.app.manifest().permissions.scope(call.label, "opener|open_url"), url));
  return launch_uri(url);
}

common::Result<common::Json> opener_open_path(PluginCall& call) {
  MU_TRY(std::string path, call.args.path("path"));
  // The page opens media files. This is the event loop: the file is opened without waiting.
  MU_CHECK(open_with_default_application(path));
  return nullptr;
}

// Adds one selectable entry per filter. The chooser takes over the new filters, so nothing is
// released here.
void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& entry : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const std::string& extension : entry.extensions) {
      // A bare "*" must not become "*.*", which would leave out names without a dot.
      const std::string pattern = extension == "*" ? "*" : "*." + extension;
      // Case-insensitive by hand: GTK 3's patterns are case-sensitive.
      std::string folded;
      // Letters become two-case sets and other characters stay: "mp3" gives "*.mp3" and then
      // "*.[mM][pP]3", which also matches "A.MP3".
      for (const char c : pattern) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
          folded += '[';
          folded += static_cast<char>(std::tolower(byte));
          folded += static_cast<char>(std::toupper(byte));
          folded += ']';
        } else {
          folded += c;
        }
      }
      gtk_file_filter_add_pattern(filter, folded.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The state of a dialog on screen. It is allocated in open_dialog and deleted by
// on_dialog_response, which therefore must run just once per dialog.
struct PendingDialog {
  GtkFileChooserNative* dialog;
  bool save;
  bool multiple;
  PluginReply reply;
};

// Answers the page with null when cancelled, an array of paths for a multiple selection, or else a
// single path. An accepted multiple selection of one file is still an array.
void on_dialog_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  common::Json answer = nullptr;  // cancelled
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    if (pending->multiple) {
      answer = common::Json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* item = files; item != nullptr; item = item->next) {
        // File names on Linux are arbitrary bytes, while JSON strings must be UTF-8, so each name
        // is converted first.
        answer.push_back(common::to_valid_utf8(static_cast<char*>(item->data)));
      }
      g_slist_free_full(files, g_free);
    } else if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      answer = common::to_valid_utf8(file);
      g_free(file);
    }
  }
  gtk_native_dialog_hide(native);  // a window manager's close leaves the fallback dialog shown
  pending->reply(answer);
  // Drops the reference open_dialog got from gtk_file_chooser_native_new. The native dialog is not
  // a widget, so no parent window owns it. This comes last, after the chooser has been read and
  // hidden.
  g_object_unref(pending->dialog);
  delete pending;
}

// Ends in one of three ways: bad options are answered with an error, a configured queue supplies
// the answer at once, or a real dialog is shown and the reply waits for the user.
void open_dialog(PluginCall& call, PluginReply reply, bool save) {
  auto read = read_dialog_options(call.args);
  if (!read) {
    reply(common::fail(std::move(read).error()));
    return;
  }
  const DialogOptions& options = *read;
  // With a queue set, no GTK dialog is created, and the raw options object goes along with the
  // kind of dialog; absent options are passed as null.
  if (const auto& queue = call.app.options().dialog_queue; !queue.empty()) {
    const auto asked = call.args.object("options");
    reply(take_queued_dialog_answer(queue, save ? "save" : "open", asked ? *asked : common::Json()));
    return;
  }
  // Saving takes precedence: a save request ignores the directory option.
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  // The calling window becomes the parent. If it no longer exists, the dialog opens without one.
  HostWindow* window = call.app.window(call.label);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.c_str(), window ? GTK_WINDOW(window->window) : nullptr, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // A save dialog names one file, so the multiple option is dropped for it here and again in the
  // pending state, which decides the shape of the answer.
  gtk_file_chooser_set_select_multiple(chooser, !save && options.multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  // An existing directory is simply opened. Otherwise, for "/home/me/a.txt", saving opens
  // "/home/me" and proposes the name "a.txt", while opening tries to select that file. A bare
  // "a.txt" has no parent, so saving sets only the name. The error_code overload keeps an
  // unreadable path from throwing; it counts as not being a directory.
  if (!options.default_path.empty()) {
    const std::filesystem::path path(options.default_path);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (save) {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, path.c_str());
    }
  }
  // Must be filled before the dialog is shown, since the response handler reads it. The reply is
  // moved in and cannot be used here afterwards.
  auto* pending = new PendingDialog{dialog, save, !save && options.multiple, std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Returns at once; the event loop keeps running and on_dialog_response answers later.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Adapts a function that returns its result to the table's callback form, so the reply is sent
// before the operation returns.
Operation sync(SyncOperation body) {
  return [body = std::move(body)](PluginCall& call, PluginReply reply) { reply(body(call)); };
}

// Built on first use. Keys are complete command names, and a command without an entry here is
// refused by call_plugin, so the entries that do nothing still let the page's calls succeed.
const std::map<std::string, Operation, std::less<>>& operations() {
  static const std::map<std::string, Operation, std::less<>> table{
      {"plugin:event|listen", sync(event_listen)},
      {"plugin:event|unlisten", sync([](PluginCall&) -> common::Result<common::Json> { return nullptr; })},
      {"plugin:event|emit", sync(event_emit)},
      {"plugin:window|start_dragging", sync(window_start_dragging)},
      {"plugin:window|toggle_maximize", sync(window_toggle_maximize)},
      {"plugin:window|get_all_windows", sync(window_get_all)},
      {"plugin:window|hide", sync(window_hide)},
      {"plugin:app|version", sync([](PluginCall& call) -> common::Result<common::Json> { return call.app.version(); })},
      // No dock on Linux.
      {"plugin:app|set_dock_visibility", sync([](PluginCall&) -> common::Result<common::Json> { return nullptr; })},
      {"plugin:autostart|is_enabled", sync([](PluginCall&) -> common::Result<common::Json> {
         MU_TRY(bool enabled, autostart_is_enabled());
         return enabled;
       })},
      {"plugin:autostart|enable", sync(autostart_enable)},
      {"plugin:autostart|disable", sync([](PluginCall&) -> common::Result<common::Json> {
         MU_CHECK(disable_autostart());
         return nullptr;
       })},
      {"plugin:opener|open_url", sync(opener_open_url)},
      {"plugin:opener|open_path", sync(opener_open_path)},
      {"plugin:clipboard-manager|write_text", sync([](PluginCall& call) -> common::Result<common::Json> {
         MU_TRY(std::string text, call.args.string("text"));
         MU_CHECK(call.app.write_clipboard_text(text));
         return nullptr;
       })},
      {"plugin:dialog|open", [](PluginCall& call, PluginReply reply) { open_dialog(call, std::move(reply), false); }},
      {"plugin:dialog|save", [](PluginCall& call, PluginReply reply) { open_dialog(call, std::move(reply), true); }},
  };
  return table;
}

}  // namespace

// Errors are reported through the reply too: an unknown command, a failed result and a thrown
// standard exception all reach the page as a failure.
void call_plugin(DesktopApp& app, const std::string& window_label, const std::string& command, common::Json arguments,
                 PluginReply reply) {
  const auto found = operations().find(command);
  if (found == operations().end()) {
    reply(common::fail(not_available_text(command)));
    return;
  }
  lib::Args args(command, std::move(arguments));
  PluginCall call{app, window_label, args};
  PluginReply once = common::answer_once(std::move(reply));
  try {
    // Passes a copy of the reply, because the handler below still needs its own to answer when the
    // operation throws.
    found->second(call, once);
  } catch (const std::exception& error) {
    // An argument of the wrong type inside a nested object, for example.
    once(common::fail("invalid args for command `" + command + "`: " + error.what()));
  }
}

}  // namespace host
