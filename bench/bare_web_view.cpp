// The floor for the start-up benchmark: a bare GTK window holding one WebKitGTK view that loads a
// one-line page, which posts one script message. Draws the way the program does (the same hardware
// acceleration policy), or with WebKit's default policy given --webkit-default-policy. Prints the
// policy, then "first message" when the message arrives, on stderr; then idles until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

#include "host/rendering_policy.h"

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
  const bool webkit_default = argc > 1 && std::string_view(argv[1]) == "--webkit-default-policy";
  WebKitSettings* settings = webkit_settings_new();
  if (const auto policy = host::hardware_acceleration_policy(host::kGpuDeviceFolder); policy && !webkit_default) {
    webkit_settings_set_hardware_acceleration_policy(settings, *policy);
  }
  std::fprintf(stderr, "hardware acceleration policy: %s\n", host::hardware_acceleration_policy_name(settings));
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
