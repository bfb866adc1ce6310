/*
 * Runs the GTK side of the program: windows, web views, menu, tray and HUD. run() starts the media
 * server, then the web context, then the windows and the setup steps, and enters the main loop;
 * each stage uses what the one before stored. A page's call comes in through on_script_message and
 * handle_bridge_message and goes on to a plugin or a core command, while events go back through
 * emit. The windows are kept by label in a map without a lock, so work from other threads is
 * queued to the event loop.
 */
#include "host/desktop_app.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <future>
#include <sstream>

#include "common/answer_once.h"
#include "common/files.h"
#include "common/log.h"
#include "common/unicode.h"
#include "host/bridge_protocol.h"
#include "host/file_drop.h"
#include "host/heap_release.h"
#include "host/key_routing.h"
#include "host/languages.h"
#include "host/logo.h"
#include "host/menu.h"
#include "host/page_scheme.h"
#include "host/plugins.h"
#include "host/rendering_policy.h"
#include "host/tray.h"
#include "lib/dispatcher.h"

namespace host {

namespace {

constexpr const char* kPageUri = "murmelo://localhost/";

// Binds a window's label to its content manager's handler: the label is never read from a message.
struct BridgeBinding {
  DesktopApp* app;
  // A label rather than a window pointer: the window is looked up for each message, and one that
  // has been closed is then simply not found.
  std::string label;
};

// With "/home/u/.local/share" and "webview" this gives "/home/u/.local/share/Murmelo/webview".
std::string user_folder(const char* base, const char* leaf) { return std::string(base) + "/Murmelo/" + leaf; }

// A failure is only logged; the page is not told.
void open_in_default_application(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    common::log("host", "failed to open " + uri + ": " + error->message);
    g_error_free(error);
  }
}

// A link click that asks for a new window (target "_blank", or Ctrl or Shift held), with the plain
// left button and neither Alt nor Super.
bool opens_new_window(WebKitNavigationAction* action, bool new_window_decision) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  // WebKit reports button 0 for a navigation that no mouse button started, so this refuses those
  // as well.
  if (webkit_navigation_action_get_mouse_button(action) != 1) return false;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  if (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) return false;
  // WebKit may report a click with Ctrl or Shift as an ordinary navigation, hence the look at the
  // modifiers besides the decision type.
  return new_window_decision || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

}  // namespace

DesktopApp::DesktopApp(manifest::ApplicationManifest manifest, AssetTable assets, const lib::CommandTable& commands,
                       HostOptions options)
    : manifest_(std::move(manifest)), assets_(std::move(assets)), commands_(commands), options_(options) {}

DesktopApp::~DesktopApp() = default;

// Registers the identifier on the session bus. The first process to do so becomes the primary one;
// a later one is "remote", asks the primary to show its window and gets true here, which means
// there is nothing left for it to run.
bool DesktopApp::hand_over_to_running_instance() {
  application_ = g_application_new(manifest_.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Connected before registering, so the primary process is ready for the activations that later
  // processes send.
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
  GError* error = nullptr;
  if (!g_application_register(application_, nullptr, &error)) {
    // No session bus: run on our own, without the hand-over.
    common::log("host", std::string("single-instance check unavailable: ") + error->message);
    g_error_free(error);
    return false;
  }
  // Under automation this process always runs itself; it can still be the one others hand over to.
  if (!g_application_get_is_remote(application_) || options_.automation) return false;
  g_application_activate(application_);
  // The activation is only queued on the connection. Without the flush this process could end
  // before the message has left it.
  g_dbus_connection_flush_sync(g_application_get_dbus_connection(application_), nullptr, nullptr);
  return true;
}

void DesktopApp::on_activate(GApplication*, gpointer self) { static_cast<DesktopApp*>(self)->show_main_window(); }

// Does not return: every path ends in request_exit.
void DesktopApp::run(const std::function<lib::SetupSteps(DesktopApp&)>& make_steps) {
  auto server = MediaServer::start();
  if (!server) {
    common::log_line(server.error());
    // request_exit ends the process, so the code below is reached only with a running server.
    request_exit(101);
  }
  media_server_ = std::move(*server);
  // Address and port must be known before any web view exists: the address goes into each view's
  // start script, the port into the policy the page is served with.
  media_base_ = media_server_->base_url();
  content_security_policy_ = content_security_policy(media_server_->port());
  setup_web_context();
  // Under automation no window is made here; on_automation_create_web_view makes the main one when
  // the driver asks for it.
  if (!options_.automation) {
    for (const auto& config : manifest_.windows) create_window(config);
  }
  // The setup step runs before the loop dispatches anything, so no command of the page is handled
  // before it has returned.
  if (auto outcome = lib::setup_app(make_steps(*this)); !outcome) {
    common::log_line(lib::setup_failure_text(outcome.error()));
    request_exit(101);
  }
  gtk_main();
  request_exit(0);
}

// Prepares the context that every web view is built on. It needs the finished content security
// policy and must run before the first create_web_view.
void DesktopApp::setup_web_context() {
  // Fixed folders: the page's storage must not move when the program or its identifier is renamed.
  const std::string data_dir = user_folder(g_get_user_data_dir(), "webview");
  const std::string cache_dir = user_folder(g_get_user_cache_dir(), "webview");
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One local page that never navigates: no page cache, and no memory cache sized for browsing.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Worked out once and applied to each view's settings in create_web_view; when empty, WebKit's
  // own default stays.
  acceleration_policy_ = hardware_acceleration_policy(kGpuDeviceFolder);

  register_page_scheme(context_, assets_, content_security_policy_);

  std::vector<std::string> languages = preferred_languages_from_environment();
  std::vector<const gchar*> language_pointers;
  // The pointers borrow from the strings in `languages`, which must stay unchanged until the call
  // below. The null pointer ends the list, as the C interface expects.
  for (const auto& language : languages) language_pointers.push_back(language.c_str());
  language_pointers.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context_, language_pointers.data());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

// Builds a web view with its start script, message handler and drop handling in place, but loads
// nothing, so the caller can finish the window first. The new widget has a floating reference that
// the container it is packed into takes over.
WebKitWebView* DesktopApp::create_web_view(const std::string& label) {
  // One content manager per web view, so a handler always knows its window.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = document_start_script(label, media_base_);
  // Top frame only: a document in an inner frame does not get window.__MURMELO__ from this script.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // Owned by the signal connection, whose destroy callback deletes it when the content manager
  // goes away.
  auto* binding = new BridgeBinding{this, label};
  g_signal_connect_data(
      content, (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
      G_CALLBACK(on_script_message), binding,
      [](gpointer data, GClosure*) { delete static_cast<BridgeBinding*>(data); }, GConnectFlags(0));
  // The signal is connected before the handler is registered, so no message can arrive without a
  // receiver.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandlerName, nullptr);
  // The player starts playback outside a click; the app's own pages may autoplay.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitSettings* settings =
      webkit_settings_new_with_settings("enable-media-stream", TRUE, "enable-developer-extras", FALSE,
                                        "javascript-can-open-windows-automatically", FALSE, nullptr);
  if (options_.mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  if (acceleration_policy_) webkit_settings_set_hardware_acceleration_policy(settings, *acceleration_policy_);
  if (options_.startup_report && label == lib::kMainWindowLabel) {
    std::fprintf(stderr, "[startup] hardware acceleration policy: %s\n", hardware_acceleration_policy_name(settings));
  }
  // The context, content manager, policies and automation flag can be given only at construction,
  // which is why everything is assembled first.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, "website-policies", policies,
      "settings", settings, "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  // The view holds references of its own from here on, so the local ones are dropped.
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  // The window is looked up at each event: it is not in the map yet while the view is being built,
  // and it may be gone later.
  watch_file_drops(view, [this, label](const std::string& event, const common::Json& payload) {
    if (HostWindow* window = this->window(label))
      send_event_to_view(window->view, event, common::dump_compact(payload));
  });
  return view;
}

// Creates a window from its manifest entry and stores it under its label. The reference returned
// stays valid as long as the map keeps that entry.
HostWindow& DesktopApp::create_window(const manifest::WindowConfig& config) {
  auto window = std::make_unique<HostWindow>();
  window->label = config.label;
  window->view = create_web_view(config.label);
  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_resizable(gtk_window, config.resizable);
  if (GdkPixbuf* icon = logo_pixbuf(32)) {
    gtk_window_set_icon(gtk_window, icon);
    g_object_unref(icon);
  }
  window->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window->window), window->box);
  // The minimum is set on the web view, not the window, so a menu bar adds to it instead of taking
  // room from the page.
  gtk_widget_set_size_request(GTK_WIDGET(window->view), config.min_width, config.min_height);
  // Packed from the end while attach_menu packs from the start, so the menu bar sits above the
  // page whichever comes first.
  gtk_box_pack_end(GTK_BOX(window->box), GTK_WIDGET(window->view), TRUE, TRUE, 0);
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete_event), this);
  route_keys_to_page_first(gtk_window);
  // Has an effect only if the menu is already built; otherwise install_menu attaches it later.
  if (config.label == lib::kMainWindowLabel) attach_menu(*window);
  const std::string page = std::string(kPageUri) + (config.page == "index.html" ? "" : config.page);
  webkit_web_view_load_uri(window->view, page.c_str());
  gtk_widget_show_all(window->window);
  // Shown with its children and hidden again at once: the children stay marked visible, so showing
  // the window alone is enough later.
  if (!config.visible) gtk_widget_hide(window->window);
  gtk_widget_grab_focus(GTK_WIDGET(window->view));
  auto& stored = *window;
  // The load has only been started. Its messages are dispatched by the main loop, and by then the
  // window can be found under its label.
  windows_.insert_or_assign(config.label, std::move(window));
  return stored;
}

// The name and version set here are what the session reports to the driver as the browser's.
void DesktopApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Murmelo");
  const manifest::VersionNumbers version = static_cast<DesktopApp*>(self)->manifest_.version_numbers();
  webkit_application_info_set_version(info, version.major, version.minor, version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* DesktopApp::on_automation_create_web_view(WebKitAutomationSession*, gpointer self_pointer) {
  auto* self = static_cast<DesktopApp*>(self_pointer);
  // A repeated request gets the existing main view back, so a driver never causes a second main
  // window.
  if (HostWindow* existing = self->window(lib::kMainWindowLabel)) return existing->view;
  const auto* config = self->manifest_.window(lib::kMainWindowLabel);
  if (config == nullptr) return nullptr;
  return self->create_window(*config).view;
}

void DesktopApp::on_view_close(WebKitWebView* view, gpointer self_pointer) {
  // Only a driver's request closes a web view; the window goes with it.
  auto* self = static_cast<DesktopApp*>(self_pointer);
  for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
    if (it->second->view == view) {
      // Destroying a window directly raises no "delete-event", so the close handler is not asked.
      // The map entry goes afterwards, because it holds the widget pointer used here.
      gtk_widget_destroy(it->second->window);
      self->windows_.erase(it);
      return;
    }
  }
}

// Returning TRUE keeps GTK from destroying the window, which is its default after this signal.
gboolean DesktopApp::on_delete_event(GtkWidget* widget, GdkEvent*, gpointer self_pointer) {
  auto* self = static_cast<DesktopApp*>(self_pointer);
  // The HUD is created once and only ever shown and hidden.
  if (HostWindow* hud = self->window(lib::kHudWindowLabel); hud != nullptr && hud->window == widget) {
    gtk_widget_hide(widget);
    return TRUE;
  }
  HostWindow* main = self->window(lib::kMainWindowLabel);
  if (main == nullptr || main->window != widget) return FALSE;  // other windows close as usual
  self->request_main_close();
  return TRUE;
}

// With a handler set, closing the main window does only what the handler decides; without one it
// ends the program.
void DesktopApp::request_main_close() {
  if (close_handler_) {
    close_handler_();
  } else {
    request_exit(0);
  }
}

// Keeps the web view on the embedded page: local navigation goes ahead, a fitting link click is
// handed to the default application, and everything else is dropped. TRUE tells WebKit that the
// decision has been made.
gboolean DesktopApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  // Responses are left to WebKit's default. The two types that remain are both navigation
  // decisions, which the cast below relies on.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && is_local_page_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (opens_in_default_application(uri) && opens_new_window(action, new_window)) open_in_default_application(uri);
  // Reached also after a link was handed over, since the view itself must not follow it. A local
  // address asking for a new window ends here as well.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean DesktopApp::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // The page records voice notes: microphone capture is granted to the local page only.
  const char* uri = webkit_web_view_get_uri(view);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && uri != nullptr && is_local_page_uri(uri)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // A request for microphone and camera together is denied as a whole.
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  // An explicit denial, so that no request is left unanswered.
  webkit_permission_request_deny(request);
  return TRUE;
}

// Takes a page's message and arranges for its one reply, which may be given after this handler has
// returned.
gboolean DesktopApp::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer binding_pointer) {
  auto* binding = static_cast<BridgeBinding*>(binding_pointer);
  HostWindow* window = binding->app->window(binding->label);
  std::string message;
  if (jsc_value_is_string(value)) {
    // Read with its length: a NUL byte inside the text must reach the reader, not end it there.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data != nullptr) message.assign(data, size);
    g_bytes_unref(bytes);
  }
  // WebKit's own references may end with this handler. The two taken here keep the reply and its
  // script context alive until the answer is given.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // Must run exactly once: it releases both references, so a second run would release them twice
  // and no run would leak them and leave the page's promise open.
  auto answer = [reply, js, asked = message.size()](std::string text) {
    JSCValue* result = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
    release_heap_after(std::max(asked, text.size()));
  };
  // The window is null when its entry has left the map, for instance after a driver closed the
  // view.
  if (window == nullptr || !jsc_value_is_string(value)) {
    answer(bridge_reply(common::fail("invalid bridge message: expected a JSON text")));
    return TRUE;
  }
  // Exceptions never cross into WebKit; the dispatcher and the plugins answer with texts, so only
  // a failure in the host itself lands here, and the page still gets its answer.
  auto answer_once = common::answer_once(std::function<void(std::string)>(std::move(answer)));
  try {
    binding->app->handle_bridge_message(*window, message, answer_once);
  } catch (const std::exception& error) {
    // If the handler had already answered before it threw, answer_once lets this second answer go
    // nowhere.
    answer_once(bridge_reply(common::fail(std::string("internal error: ") + error.what())));
  }
  return TRUE;
}

namespace {

// Takes the process's start time from /proc and subtracts it from the time since boot; 0 when the
// file cannot be read or has no name field.
double milliseconds_since_process_start() {
  const std::string stat = common::read_file("/proc/self/stat").value_or("");
  // The program name stands in parentheses and may itself contain spaces or ")", so fields are
  // counted from the last one.
  const auto after_name = stat.rfind(')');
  if (after_name == std::string::npos) return 0;
  // Skipping ") " lands on field 3, where the loop's count begins.
  std::istringstream fields(stat.substr(after_name + 2));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
  }  // field 22: start time in ticks
  timespec now{};
  // The start time is counted from boot with suspended time included, and this clock counts the
  // same way.
  clock_gettime(CLOCK_BOOTTIME, &now);
  // With 100 ticks per second, a field of 12345 is 123450 ms; at 123.7 s since boot the result is
  // 250 ms.
  const double started_ms = std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  const double now_ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  return now_ms - started_ms;
}

// For the start-up benchmark: when the page made its first calls, and which, after process start.
void report_startup_call(std::string_view command) {
  constexpr int kReportedCalls = 16;
  // A plain counter is enough, as bridge messages are handled on the event-loop thread.
  static int reported = 0;
  if (reported >= kReportedCalls) return;
  const double elapsed_ms = milliseconds_since_process_start();
  // The first call prints two lines with the same figure, this one and its own below.
  if (reported++ == 0) std::fprintf(stderr, "[startup] first bridge call %.0f ms after process start\n", elapsed_ms);
  std::fprintf(stderr, "[startup] bridge call %s %.0f ms after process start\n", common::excerpt(command).c_str(),
               elapsed_ms);
}

}  // namespace

// Sorts one message: unreadable text is refused, "plugin:" names go through the window's
// permissions to call_plugin, and other names go to the core commands if the page is local. Every
// path passes on or uses the reply.
void DesktopApp::handle_bridge_message(HostWindow& window, const std::string& text,
                                       std::function<void(std::string)> reply) {
  // The calling document must be the embedded page (navigation elsewhere is refused anyway).
  const char* uri = webkit_web_view_get_uri(window.view);
  const bool local = uri != nullptr && is_local_page_uri(uri);
  auto message = parse_bridge_message(text);
  if (!message) {
    reply(bridge_reply(common::fail(message.error())));
    return;
  }
  if (options_.startup_report) report_startup_call(message->command);
  // `reply` is moved into this wrapper and must not be used after it; from here on each outcome
  // goes through `resolve`.
  auto resolve = [reply = std::move(reply)](common::Result<common::Json> outcome) { reply(bridge_reply(outcome)); };
  if (message->command.starts_with("plugin:")) {
    // Being local is one of the inputs to the permission check, so plugin calls need no separate
    // test like the one for core commands.
    if (!manifest_.permissions.allows(window.label, message->command, local)) {
      resolve(common::fail(manifest::not_allowed_text(message->command)));
      return;
    }
    call_plugin(*this, window.label, message->command, std::move(message->args), std::move(resolve));
    return;
  }
  if (!local) {
    resolve(common::fail("only the application's own page may call commands"));
    return;
  }
  lib::handle_invocation(*this, commands_, {message->command, std::move(message->args), window.label},
                         std::move(resolve));
}

// The payload is turned into text in the caller's thread, before queuing, so the reference need
// not outlive the call. Usable from any thread.
void DesktopApp::emit(std::string_view event, const common::Json& payload) {
  run_on_event_loop(
      [this, event = std::string(event), text = common::dump_compact(payload)] { send_event_to_views(event, text); });
}

void DesktopApp::send_event_to_views(const std::string& event, const std::string& payload_text) {
  // Hidden windows get the event too, so a HUD that is not on screen keeps up with the state.
  for (const auto& [label, window] : windows_) send_event_to_view(window->view, event, payload_text);
}

void DesktopApp::send_event_to_view(WebKitWebView* view, const std::string& event, const std::string& payload_text) {
  // The name and the payload travel as arguments: no text of theirs ever becomes script source.
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
  // The call takes over the floating arguments, and -1 marks the function body as NUL-terminated.
  // Nobody waits for the result: with no callback, a script error in the page goes unnoticed here.
  webkit_web_view_call_async_javascript_function(view, kEventFunctionBody, -1, g_variant_builder_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void DesktopApp::run_on_event_loop(std::function<void()> task) {
  // Always queued, also from the event-loop thread itself, so a task never runs inside its caller.
  auto* boxed = new std::function<void()>(std::move(task));
  // Default priority instead of idle priority, so tasks do not wait behind redrawing.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // An exception must not unwind through GLib's C frames.
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& error) {
          common::log("host", std::string("event-loop task failed: ") + error.what());
        }
        // Runs once; removing the source also calls the destroy callback, which deletes the boxed
        // task.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void DesktopApp::request_exit(int code) {
  // An immediate exit: worker threads may still run, and destructors or atexit handlers racing
  // them could abort the process.
  std::fflush(stdout);
  // _exit does not flush the C streams, so buffered output would be lost without these calls.
  std::fflush(stderr);
  _exit(code);
}

// Null for an unknown label. The pointer is good until the entry is removed, so look it up again
// rather than keep it.
HostWindow* DesktopApp::window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

std::vector<std::string> DesktopApp::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

GtkWindow* DesktopApp::main_gtk_window() {
  HostWindow* main = window(lib::kMainWindowLabel);
  return main == nullptr ? nullptr : GTK_WINDOW(main->window);
}

// Covers each way the window can be out of sight: minimised, hidden, or behind other windows. Does
// nothing when there is no main window.
void DesktopApp::show_main_window() {
  HostWindow* main = window(lib::kMainWindowLabel);
  if (main == nullptr) return;
  GtkWindow* gtk_window = GTK_WINDOW(main->window);
  gtk_window_set_accept_focus(gtk_window, TRUE);
  gtk_window_deiconify(gtk_window);
  gtk_widget_show(main->window);
  gtk_window_present(gtk_window);
}

void DesktopApp::hide_main_window() {
  if (HostWindow* main = window(lib::kMainWindowLabel)) gtk_widget_hide(main->window);
}

common::Status DesktopApp::ensure_tray() {
  // At most one tray: once it exists, further calls succeed without making another.
  if (tray_) return {};
  MU_TRY(tray_, Tray::create(*this));
  return {};
}

bool DesktopApp::has_tray() const { return tray_ != nullptr; }

bool DesktopApp::tray_has_host() const { return tray_ != nullptr && tray_->has_host(); }

// Without a tray this succeeds and changes nothing.
common::Status DesktopApp::set_tray_visible(bool visible) {
  if (tray_) tray_->set_visible(visible);
  return {};
}

// Works before or after the main window exists: here the menu goes to a window already made, and
// create_window attaches it to one made later.
common::Status DesktopApp::install_menu() {
  MU_TRY(auto built, build_menu(*this));
  menubar_ = built.menubar;
  accelerators_ = built.accelerators;
  if (HostWindow* main = window(lib::kMainWindowLabel)) attach_menu(*main);
  return {};
}

void DesktopApp::attach_menu(HostWindow& main) {
  // A widget can have only one parent, so a menu bar that is already placed is left alone and a
  // second call has no effect.
  if (menubar_ == nullptr || gtk_widget_get_parent(menubar_) != nullptr) return;
  gtk_box_pack_start(GTK_BOX(main.box), menubar_, FALSE, FALSE, 0);
  gtk_window_add_accel_group(GTK_WINDOW(main.window), accelerators_);
  // Must come before measuring, because GTK gives a hidden widget a height of 0.
  gtk_widget_show_all(menubar_);
  // The manifest's size is the page's; the menu bar comes on top of it.
  if (const auto* config = manifest_.window(main.label)) {
    gint menu_height = 0;
    gtk_widget_get_preferred_height(menubar_, nullptr, &menu_height);
    // For a configured height of 700 and a menu bar of 28 the window becomes 728 high.
    gtk_window_resize(GTK_WINDOW(main.window), config->width, config->height + menu_height);
  }
}

// Runs `work` on the event-loop thread and returns its status. The caller blocks until then, so it
// must not hold a lock that the event loop may need.
common::Status DesktopApp::on_event_loop_and_wait(std::function<common::Status()> work) {
  // On the loop's own thread a wait would never end, since the queued task could not run until
  // this call returned.
  if (std::this_thread::get_id() == event_loop_thread_) return work();
  // Shared because std::function needs a copyable callable and a packaged_task can only be moved.
  auto task = std::make_shared<std::packaged_task<common::Status()>>(std::move(work));
  auto outcome = task->get_future();
  run_on_event_loop([task] { (*task)(); });
  // An exception thrown by `work` is stored in the future and comes out here, in the caller's
  // thread.
  return outcome.get();
}

// Builds the HUD's window without a manifest entry and leaves it hidden; show_hud places and shows
// it.
HostWindow& DesktopApp::create_hud_window() {
  auto hud = std::make_unique<HostWindow>();
  hud->label = lib::kHudWindowLabel;
  hud->view = create_web_view(hud->label);
  hud->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(hud->window);
  gtk_window_set_title(window, "");
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  // The text field the user dictates into keeps its focus.
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_widget_set_can_focus(GTK_WIDGET(hud->view), FALSE);
  // Transparent around the page's pill: an RGBA visual where the screen has one, a clear web view.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(hud->window))) {
    // The visual has to be set before the window is realized, as it has no effect on an existing
    // surface.
    gtk_widget_set_visual(hud->window, rgba);
  }
  // Stops GTK from painting the theme's background, which would cover the transparent area.
  gtk_widget_set_app_paintable(hud->window, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(hud->view, &clear);
  gtk_window_set_default_size(window, lib::kHudWidth, lib::kHudHeight);
  gtk_widget_set_size_request(GTK_WIDGET(hud->view), lib::kHudWidth, lib::kHudHeight);
  hud->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(hud->window), hud->box);
  gtk_box_pack_end(GTK_BOX(hud->box), GTK_WIDGET(hud->view), TRUE, TRUE, 0);
  g_signal_connect(hud->window, "delete-event", G_CALLBACK(on_delete_event), this);
  // The same page as the main window; the "#hud" fragment is what sets the two addresses apart.
  webkit_web_view_load_uri(hud->view, (std::string(kPageUri) + "index.html#hud").c_str());
  gtk_widget_show_all(hud->box);  // the window itself stays hidden until shown
  auto& stored = *hud;
  windows_.insert_or_assign(hud->label, std::move(hud));
  return stored;
}

void DesktopApp::place_hud(GtkWindow* hud) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(hud));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) {
    const int count = gdk_display_get_n_monitors(display);
    // Some displays name no primary monitor; the last one in the list is taken then.
    if (count > 0) monitor = gdk_display_get_monitor(display, count - 1);
  }
  if (monitor == nullptr) return;  // stays where it was
  GdkRectangle frame;
  gdk_monitor_get_geometry(monitor, &frame);
  // GDK gives the frame in logical points; the placement rule takes physical pixels and the scale.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // A 1920x1080 frame at scale 2 goes in as 3840x2160. The answer is in logical points again,
  // which is what gtk_window_move takes.
  const lib::LogicalPoint at = lib::hud_position(
      {frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale, static_cast<double>(scale)});
  gtk_window_resize(hud, lib::kHudWidth, lib::kHudHeight);
  gtk_window_move(hud, static_cast<gint>(at.x), static_cast<gint>(at.y));
}

common::Status DesktopApp::show_hud() {
  return on_event_loop_and_wait([this]() -> common::Status {
    HostWindow* hud = window(lib::kHudWindowLabel);
    // Made on first use, so its web view costs nothing until the HUD is needed.
    if (hud == nullptr) hud = &create_hud_window();
    GtkWindow* gtk_window = GTK_WINDOW(hud->window);
    // Placed anew at each showing, so a change of monitors since the last one is followed.
    place_hud(gtk_window);
    gtk_window_set_accept_focus(gtk_window, FALSE);
    gtk_window_stick(gtk_window);
    // Shown without gtk_window_present, which would ask for the focus.
    gtk_widget_show(hud->window);
    return {};
  });
}

void DesktopApp::hide_hud() {
  (void)on_event_loop_and_wait([this]() -> common::Status {
    // Hiding a HUD that was never created does nothing.
    if (HostWindow* hud = window(lib::kHudWindowLabel)) gtk_widget_hide(hud->window);
    return {};
  });
}

common::Status DesktopApp::write_clipboard_text(const std::string& text) {
  // Clipboard calls belong on the GTK thread, so a worker waits here until the text is set or the
  // failure is known.
  return on_event_loop_and_wait([text]() -> common::Status {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return common::fail("no display");
    // The program keeps owning the text: X11 has no clipboard of its own to hand it to.
    gtk_clipboard_set_text(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD), text.c_str(),
                           static_cast<gint>(text.size()));
    return {};
  });
}

}  // namespace host
