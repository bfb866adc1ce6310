#include "dictation/portal_shortcut.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <thread>

#include "common/log.h"
#include "dictation/portal_connection.h"
#include "dictation/portal_trigger.h"
#include "dictation/texts.h"

namespace dictation {

namespace {

using namespace portal;

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

// The trigger the desktop reports for our shortcut in an a(sa{sv}) list, "" when it names none.
std::string reported_trigger(GVariant* shortcuts) {
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* id = nullptr;
  GVariant* properties = nullptr;
  std::string trigger;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    const char* description = nullptr;
    if (std::string_view(id) == kPortalShortcutId &&
        g_variant_lookup(properties, "trigger_description", "&s", &description)) {
      trigger = description;
    }
    g_variant_unref(properties);
  }
  return trigger;
}

std::string response_text(guint32 response) {
  if (response == 1) return "the user cancelled it";
  if (response == 2) return "the desktop ended the request";
  return "response " + std::to_string(response);
}

// What a portal request answered: its response code and results.
struct PortalAnswer {
  guint32 response = 2;
  VariantPtr results;
};
using AnswerHandler = std::function<void(common::Result<PortalAnswer>)>;

class PortalShortcuts final : public ShortcutService {
 public:
  PortalShortcuts(lib::App& app, std::shared_ptr<ShortcutService> fallback, GDBusConnection* connection);
  ~PortalShortcuts() override;

  common::Status register_accelerator(const std::string& accelerator, ShortcutHandler handler) override;
  common::Status unregister_accelerator(const std::string& accelerator) override;
  bool system_wide() override { return system_wide_; }

 private:
  enum class Route { Pending, Portal, Fallback };
  struct Binding {
    std::string accelerator;
    std::string trigger;
    ShortcutHandler handler;
    std::string session;
    Route route = Route::Pending;
    bool held = false;
  };
  struct Pending {
    PortalShortcuts* self = nullptr;
    AnswerHandler handler;
    std::string path;
    guint subscription = 0;
    bool call_done = false;
    bool answered = false;
  };

  void run_on_portal_thread(std::function<void()> task);
  void run();
  // On the portal thread from here on.
  void create_session(const std::shared_ptr<Binding>& binding);
  void bind_shortcuts(const std::shared_ptr<Binding>& binding);
  void fall_back(const std::shared_ptr<Binding>& binding, const std::string& reason);
  void drop(const std::string& accelerator);
  void close_session(const std::string& session);
  bool is_current(const std::shared_ptr<Binding>& binding) const { return binding == current_; }
  void request(const char* method, const std::string& token, GVariant* parameters, AnswerHandler handler);
  void watch_response(Pending& pending);
  void finish(Pending* pending);
  void answer(Pending& pending, common::Result<PortalAnswer> outcome);
  void on_shortcut_signal(const char* signal, GVariant* parameters);
  void set_system_wide(bool system_wide);
  std::string next_token();
  std::string request_path(const std::string& token) const;

  static void on_call_done(GObject* source, GAsyncResult* result, gpointer data);
  static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                          gpointer data);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer data);

  lib::App& app_;
  std::shared_ptr<ShortcutService> fallback_;
  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::atomic<bool> system_wide_;
  // Owned by the portal thread.
  std::shared_ptr<Binding> current_;
  bool stopping_ = false;
  std::list<std::unique_ptr<Pending>> pending_;
  unsigned int tokens_ = 0;
};

PortalShortcuts::PortalShortcuts(lib::App& app, std::shared_ptr<ShortcutService> fallback, GDBusConnection* connection)
    : app_(app), fallback_(std::move(fallback)), connection_(connection), system_wide_(connection != nullptr) {
  if (connection_ == nullptr) return;
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] { run(); });
}

PortalShortcuts::~PortalShortcuts() {
  if (connection_ == nullptr) return;
  run_on_portal_thread([this] {
    if (current_) drop(current_->accelerator);
    stopping_ = true;
    g_main_loop_quit(loop_);
  });
  thread_.join();
  // The session's Close goes out before the connection ends.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void PortalShortcuts::run() {
  g_main_context_push_thread_default(context_);
  const guint subscription =
      g_dbus_connection_signal_subscribe(connection_, nullptr, kGlobalShortcuts, nullptr, kPortalPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  g_main_loop_run(loop_);
  g_dbus_connection_signal_unsubscribe(connection_, subscription);
  for (auto& pending : pending_) {
    if (pending->subscription != 0) g_dbus_connection_signal_unsubscribe(connection_, pending->subscription);
    pending->subscription = 0;
  }
  // Calls still on their way end here, with nobody to tell.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

void PortalShortcuts::run_on_portal_thread(std::function<void()> task) {
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

common::Status PortalShortcuts::register_accelerator(const std::string& accelerator, ShortcutHandler handler) {
  if (connection_ == nullptr) return fallback_->register_accelerator(accelerator, std::move(handler));
  MU_TRY(std::string trigger, portal_trigger(accelerator));
  // The desktop may ask the user first: the answer comes later, and a refusal falls back then.
  auto binding = std::make_shared<Binding>(Binding{accelerator, std::move(trigger), std::move(handler)});
  run_on_portal_thread([this, binding] {
    if (current_) drop(current_->accelerator);
    current_ = binding;
    create_session(binding);
  });
  return {};
}

common::Status PortalShortcuts::unregister_accelerator(const std::string& accelerator) {
  if (connection_ == nullptr) return fallback_->unregister_accelerator(accelerator);
  run_on_portal_thread([this, accelerator] { drop(accelerator); });
  return {};
}

void PortalShortcuts::drop(const std::string& accelerator) {
  if (!current_ || current_->accelerator != accelerator) return;
  const auto binding = std::exchange(current_, nullptr);
  if (binding->route == Route::Fallback) (void)fallback_->unregister_accelerator(accelerator);
  if (!binding->session.empty()) close_session(binding->session);
}

void PortalShortcuts::close_session(const std::string& session) {
  g_dbus_connection_call(connection_, kPortalName, session.c_str(), kSession, "Close", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void PortalShortcuts::create_session(const std::shared_ptr<Binding>& binding) {
  const std::string token = next_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
  request("CreateSession", token, g_variant_new("(a{sv})", &options),
          [this, binding](common::Result<PortalAnswer> answer) {
            if (!answer) return fall_back(binding, "the desktop portal could not create a session: " + answer.error());
            const char* session = nullptr;
            // Older portals answer the handle as a string, newer ones as an object path.
            if (!g_variant_lookup(answer->results.get(), "session_handle", "&s", &session) &&
                !g_variant_lookup(answer->results.get(), "session_handle", "&o", &session)) {
              session = nullptr;
            }
            if (answer->response != 0 || session == nullptr) {
              return fall_back(binding, "the desktop portal refused a session: " + response_text(answer->response));
            }
            binding->session = session;
            if (!is_current(binding)) {
              // Replaced while the session was being made.
              return close_session(binding->session);
            }
            bind_shortcuts(binding);
          });
}

void PortalShortcuts::bind_shortcuts(const std::shared_ptr<Binding>& binding) {
  const std::string token = next_token();
  const std::string description(shortcut_description(interface_language(app_)));
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description.c_str()));
  g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(binding->trigger.c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(s@a{sv})", kPortalShortcutId, g_variant_builder_end(&properties));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  request(
      "BindShortcuts", token, g_variant_new("(oa(sa{sv})sa{sv})", binding->session.c_str(), &shortcuts, "", &options),
      [this, binding](common::Result<PortalAnswer> answer) {
        if (!is_current(binding)) return;
        if (!answer) return fall_back(binding, "the desktop portal could not bind the shortcut: " + answer.error());
        if (answer->response != 0) {
          return fall_back(binding, "the desktop refused the dictation shortcut: " + response_text(answer->response));
        }
        binding->route = Route::Portal;
        set_system_wide(true);
        std::string trigger;
        if (VariantPtr shortcuts{
                g_variant_lookup_value(answer->results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))}) {
          trigger = reported_trigger(shortcuts.get());
        }
        common::log("dictation", "the desktop binds the dictation shortcut to " +
                                     (trigger.empty() ? std::string("no trigger yet") : trigger));
      });
}

void PortalShortcuts::fall_back(const std::shared_ptr<Binding>& binding, const std::string& reason) {
  if (!is_current(binding)) return;
  common::log("dictation", reason + "; the shortcut falls back to the X11 key grab");
  binding->route = Route::Fallback;
  set_system_wide(false);
  if (auto grabbed = fallback_->register_accelerator(binding->accelerator, binding->handler); !grabbed) {
    common::log("dictation", "the X11 key grab failed too: " + grabbed.error());
  }
}

void PortalShortcuts::on_shortcut_signal(const char* signal, GVariant* parameters) {
  const std::string_view name(signal);
  if (name == "ShortcutsChanged") {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
    const char* session = nullptr;
    GVariant* shortcuts = nullptr;
    g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
    VariantPtr owned(shortcuts);
    if (current_ && current_->session == session) {
      common::log("dictation", "the desktop now triggers dictation with " + reported_trigger(shortcuts));
    }
    return;
  }
  if ((name != "Activated" && name != "Deactivated") ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
    return;
  }
  const char* session = nullptr;
  const char* id = nullptr;
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  if (!current_ || current_->route != Route::Portal || current_->session != session) return;
  if (std::string_view(id) != kPortalShortcutId) return;
  const bool press = name == "Activated";
  // One press and one release per hold, as the X11 grab gives them.
  if (press == current_->held) return;
  current_->held = press;
  current_->handler(press ? ShortcutState::Pressed : ShortcutState::Released);
}

void PortalShortcuts::set_system_wide(bool system_wide) {
  if (system_wide_.exchange(system_wide) != system_wide) {
    app_.emit("dictation:shortcut-reach", shortcut_reach_json(system_wide));
  }
}

std::string PortalShortcuts::next_token() { return "murmelo" + std::to_string(++tokens_); }

std::string PortalShortcuts::request_path(const std::string& token) const {
  // The sender's unique name without its ':' and with '_' for each '.'.
  std::string sender = g_dbus_connection_get_unique_name(connection_) + 1;
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

void PortalShortcuts::request(const char* method, const std::string& token, GVariant* parameters,
                              AnswerHandler handler) {
  auto& pending =
      *pending_.emplace_back(std::make_unique<Pending>(Pending{this, std::move(handler), request_path(token)}));
  // Listening before the call: the answer may come before the call's reply is read.
  watch_response(pending);
  g_dbus_connection_call(connection_, kPortalName, kPortalPath, kGlobalShortcuts, method, parameters,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_call_done, &pending);
}

void PortalShortcuts::watch_response(Pending& pending) {
  pending.subscription =
      g_dbus_connection_signal_subscribe(connection_, nullptr, kRequest, "Response", pending.path.c_str(), nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_response, &pending, nullptr);
}

void PortalShortcuts::answer(Pending& pending, common::Result<PortalAnswer> outcome) {
  if (pending.answered) return;
  pending.answered = true;
  if (pending.subscription != 0) g_dbus_connection_signal_unsubscribe(connection_, pending.subscription);
  pending.subscription = 0;
  if (!stopping_) pending.handler(std::move(outcome));
}

void PortalShortcuts::finish(Pending* pending) {
  pending_.remove_if([pending](const std::unique_ptr<Pending>& entry) { return entry.get() == pending; });
}

void PortalShortcuts::on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  PortalShortcuts& self = *pending->self;
  GError* raw_error = nullptr;
  VariantPtr reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error)};
  pending->call_done = true;
  if (!reply) {
    ErrorPtr error(raw_error);
    self.answer(*pending, common::fail(error_text(error.get())));
  } else if (!pending->answered) {
    const char* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    if (pending->path != handle && !self.stopping_) {
      // A portal older than handle_token names its own request object.
      g_dbus_connection_signal_unsubscribe(self.connection_, pending->subscription);
      pending->path = handle;
      self.watch_response(*pending);
    }
  }
  if (pending->answered) self.finish(pending);
}

void PortalShortcuts::on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                                  GVariant* parameters, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  PortalAnswer answer;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &answer.response, &results);
  answer.results.reset(results);
  pending->self->answer(*pending, std::move(answer));
  if (pending->call_done) pending->self->finish(pending);
}

void PortalShortcuts::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                GVariant* parameters, gpointer data) {
  static_cast<PortalShortcuts*>(data)->on_shortcut_signal(signal, parameters);
}

}  // namespace

bool is_wayland_session(const SessionEnvironment& environment) {
  return (is_set(environment.session_type) && std::string_view(environment.session_type) == "wayland") ||
         is_set(environment.wayland_display);
}

std::shared_ptr<ShortcutService> connect_portal_shortcuts(lib::App& app, PortalShortcutSettings settings) {
  auto connection = open_global_shortcuts(settings.bus_address, settings.application_id);
  if (!connection) {
    common::log("dictation", connection.error() + "; the shortcut falls back to the X11 key grab");
    return std::make_shared<PortalShortcuts>(app, std::move(settings.fallback), nullptr);
  }
  return std::make_shared<PortalShortcuts>(app, std::move(settings.fallback), *connection);
}

}  // namespace dictation
