// The floor for the start-up benchmark: a bare GTK window holding one WebKitGTK view that loads a
// one-line page, which posts one script message. Prints "first message" on stderr when it arrives,
// then idles until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kPage =
    "<!doctype html><script>window.webkit.messageHandlers.ready.postMessage('ready')</script>";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::fprintf(stderr, "first message\n");
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
