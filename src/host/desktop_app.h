#pragma once
// The GTK + WebKitGTK host: the application object, its windows and web views, the page scheme,
// the bridge, the menu, the status-bar icon and the single-instance hand-over. Everything here
// runs on the GTK main thread, except emit() and run_on_event_loop(), which post to it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/result.h"
#include "host/assets.h"
#include "host/media_server.h"
#include "lib/app.h"
#include "lib/dictation_desktop.h"
#include "lib/dispatcher.h"
#include "lib/runtime.h"
#include "lib/setup.h"
#include "lib/shell.h"
#include "manifest/manifest.h"

namespace host {

class Tray;

struct HostOptions {
  bool automation = false;      // accept a WebDriver session; the main window is made on its request
  bool startup_report = false;  // write the page's first calls to standard error (start-up benchmark)
  // Test builds only (both empty or false otherwise):
  std::filesystem::path dialog_queue;  // file dialogs answer from this queue file (host/dialog_queue.h)
  bool mock_capture_devices = false;   // the web views record from WebKit's generated microphone
};

struct HostWindow {
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  WebKitWebView* view = nullptr;
};

class DesktopApp final : public lib::App, public lib::Shell, public lib::DictationDesktop {
 public:
  // `commands` is the table the page's calls are routed through; it outlives the application.
  DesktopApp(manifest::ApplicationManifest manifest, AssetTable assets, const lib::CommandTable& commands,
             HostOptions options);
  ~DesktopApp() override;

  // Hands over to a running instance (which shows its window) and returns true, or becomes the
  // running instance and returns false.
  bool hand_over_to_running_instance();

  // Makes the manifest's windows, runs the setup step, then the event loop; never returns.
  [[noreturn]] void run(const std::function<lib::SetupSteps(DesktopApp&)>& make_steps);

  // lib::App
  void emit(std::string_view event, const common::Json& payload) override;
  void run_on_event_loop(std::function<void()> task) override;
  [[noreturn]] void request_exit(int code) override;
  std::string version() const override { return manifest_.version; }
  lib::ManagedState& state() override { return state_; }
  lib::Runtime& runtime() override { return runtime_; }

  // lib::Shell
  common::Status ensure_tray() override;
  bool has_tray() const override;
  common::Status set_tray_visible(bool visible) override;
  bool tray_has_host() const override;
  common::Status set_dock_visible(bool) override { return {}; }
  void show_main_window() override;
  void hide_main_window() override;

  // lib::DictationDesktop: GTK work on the event loop; callers on other threads wait for it.
  common::Status show_hud() override;
  void hide_hud() override;
  common::Status write_clipboard_text(const std::string& text) override;

  // Builds the application menu and puts it at the top of the main window.
  common::Status install_menu();

  const manifest::ApplicationManifest& manifest() const { return manifest_; }
  const HostOptions& options() const { return options_; }
  HostWindow* window(std::string_view label);
  std::vector<std::string> window_labels() const;
  GtkWindow* main_gtk_window();
  void request_main_close();

  // Sets what the main window's close request does (the shell's background-mode rule).
  void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

 private:
  void setup_web_context();
  HostWindow& create_window(const manifest::WindowConfig& config);
  HostWindow& create_hud_window();
  void place_hud(GtkWindow* hud);
  // Runs `work` on the event loop and waits for its outcome (at once when already there).
  common::Status on_event_loop_and_wait(std::function<common::Status()> work);
  void attach_menu(HostWindow& main);
  WebKitWebView* create_web_view(const std::string& label);
  void send_event_to_views(const std::string& event, const std::string& payload_text);
  void send_event_to_view(WebKitWebView* view, const std::string& event, const std::string& payload_text);
  void handle_bridge_message(HostWindow& window, const std::string& text, std::function<void(std::string)> reply);

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer window);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static void on_activate(GApplication*, gpointer self);

  manifest::ApplicationManifest manifest_;
  AssetTable assets_;
  const lib::CommandTable& commands_;
  HostOptions options_;
  lib::ManagedState state_;
  lib::Runtime runtime_;
  std::unique_ptr<MediaServer> media_server_;
  std::string media_base_;
  std::string content_security_policy_;
  std::optional<WebKitHardwareAccelerationPolicy> acceleration_policy_;  // none: WebKit's default
  GApplication* application_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows_;
  GtkWidget* menubar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  std::unique_ptr<Tray> tray_;
  std::function<void()> close_handler_;
  std::thread::id event_loop_thread_ = std::this_thread::get_id();
};

}  // namespace host
