#include "dictation/portal_shortcut.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "dictation/portal_connection.h"
#include "dictation/portal_trigger.h"
#include "dictation/texts.h"

namespace dictation {

namespace {

using namespace portal;

constexpr const char* kFallsBack = "; the shortcut falls back to the X11 key grab";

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

// The trigger a request's results report for our shortcut, "" when they name none.
std::string answered_trigger(GVariant* results) {
  const VariantPtr shortcuts{g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))};
  return shortcuts ? reported_trigger(shortcuts.get()) : "";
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

// The shortcut as asked for, and what carries it.
struct Binding {
  std::string accelerator;
  std::string trigger;  // as the portal is asked for it: "CTRL+ALT+v"
  ShortcutHandler handler;
  bool on_portal = false;  // the desktop has bound it
  bool grabbed = false;    // the X11 grab holds it
  bool asked = false;      // the portal now running has been asked to bind it
  bool held = false;
  std::string desktop_trigger;  // the desktop's description of the keys it bound
};

class PortalShortcuts final : public ShortcutService {
 public:
  PortalShortcuts(lib::App& app, PortalShortcutSettings settings);
  ~PortalShortcuts() override;

  common::Status register_accelerator(const std::string& accelerator, ShortcutHandler handler) override;
  common::Status unregister_accelerator(const std::string& accelerator) override;
  ShortcutReach reach() override;

 private:
  struct Pending {
    PortalShortcuts* self = nullptr;
    AnswerHandler handler;
    std::string path;
    unsigned int generation = 0;
    guint subscription = 0;
    bool call_done = false;
    bool answered = false;
  };

  void run_on_portal_thread(std::function<void()> task);
  void run();
  // On the portal thread from here on.
  void start();
  void stop();
  void check_portal();
  void on_portal_checked(const common::Status& outcome);
  void on_portal_owner(const char* owner);
  void portal_lost(const std::string& reason);
  void replace_binding(std::shared_ptr<Binding> binding);
  void reconcile();
  void create_session(const std::shared_ptr<Binding>& binding);
  void bind_shortcuts(const std::shared_ptr<Binding>& binding);
  void bound(const std::shared_ptr<Binding>& binding, const std::string& trigger);
  void fall_back(const std::shared_ptr<Binding>& binding, const std::string& reason);
  void close_session();
  void grab(Binding& binding, bool quietly);
  void ungrab(Binding& binding);
  void set_reach(ShortcutReach reach);
  void request(const char* method, const std::string& token, GVariant* parameters, AnswerHandler handler);
  void watch_response(Pending& pending);
  void finish(Pending* pending);
  void answer(Pending& pending, common::Result<PortalAnswer> outcome);
  void abandon_requests();
  void on_signal(const char* sender, const char* path, const char* interface, const char* signal, GVariant* parameters);
  void on_shortcuts_changed(GVariant* parameters);
  void on_activation(bool press, GVariant* parameters);
  std::string next_request_token();
  std::string request_path(const std::string& token) const;

  static void on_call_done(GObject* source, GAsyncResult* result, gpointer data);
  static void on_response(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data);
  static void on_bus_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                            const char* signal, GVariant* parameters, gpointer data);

  lib::App& app_;
  const PortalShortcutSettings settings_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::thread thread_;
  std::mutex reach_mutex_;
  ShortcutReach reach_;
  // Owned by the portal thread.
  GDBusConnection* connection_ = nullptr;
  std::vector<guint> subscriptions_;
  guint watch_ = 0;
  std::string owner_;  // the portal's unique name while it runs
  bool checking_ = false;
  bool ready_ = false;  // the running portal has global shortcuts
  std::shared_ptr<Binding> current_;
  std::string session_;                       // our one open session
  std::shared_ptr<Binding> session_binding_;  // what it was made for
  bool in_flight_ = false;                    // a session is being made, bound or closed
  unsigned int generation_ = 0;               // one more at each loss of the portal
  std::list<std::unique_ptr<Pending>> pending_;
  unsigned int calls_ = 0;  // asynchronous calls whose callback has not run yet
  unsigned int tokens_ = 0;
  bool stopping_ = false;
};

PortalShortcuts::PortalShortcuts(lib::App& app, PortalShortcutSettings settings)
    : app_(app), settings_(std::move(settings)) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  cancellable_ = g_cancellable_new();
  thread_ = std::thread([this] { run(); });
}

PortalShortcuts::~PortalShortcuts() {
  run_on_portal_thread([this] { stop(); });
  thread_.join();
  if (connection_ != nullptr) {
    // The session's Close goes out before the connection ends.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_object_unref(cancellable_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void PortalShortcuts::run() {
  g_main_context_push_thread_default(context_);
  start();
  g_main_loop_run(loop_);
  for (const guint subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, subscription);
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  abandon_requests();
  // Every call was cancelled: their callbacks come promptly, and nothing is left to run later.
  while (calls_ > 0) g_main_context_iteration(context_, TRUE);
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

void PortalShortcuts::start() {
  auto connection = connect_to_bus(settings_.bus_address);
  if (!connection) {
    set_reach({false, ""});
    common::log("dictation", connection.error() + kFallsBack);
    return;
  }
  connection_ = *connection;
  // Only the portal may press the key: every signal is taken from its name alone, and checked
  // against its owner again when it comes.
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(connection_, kPortalName, kGlobalShortcuts, nullptr,
                                                              kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                              on_bus_signal, this, nullptr));
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(connection_, kPortalName, kSession, "Closed", nullptr,
                                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_bus_signal, this,
                                                              nullptr));
  check_portal();
  watch_ = g_bus_watch_name_on_connection(
      connection_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer data) {
        static_cast<PortalShortcuts*>(data)->on_portal_owner(owner);
      },
      [](GDBusConnection*, const char*, gpointer data) {
        static_cast<PortalShortcuts*>(data)->on_portal_owner(nullptr);
      },
      this, nullptr);
}

void PortalShortcuts::stop() {
  if (current_) ungrab(*current_);
  if (!session_.empty()) {
    // No reply is awaited: the connection ends next.
    g_dbus_connection_call(connection_, kPortalName, session_.c_str(), kSession, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  stopping_ = true;
  g_cancellable_cancel(cancellable_);
  g_main_loop_quit(loop_);
}

void PortalShortcuts::check_portal() {
  checking_ = true;
  ++calls_;
  check_global_shortcuts(connection_, settings_.application_id, cancellable_, [this](common::Status outcome) {
    --calls_;
    on_portal_checked(outcome);
  });
}

void PortalShortcuts::on_portal_checked(const common::Status& outcome) {
  checking_ = false;
  if (stopping_) return;
  if (!outcome) {
    set_reach({false, ""});
    common::log("dictation", outcome.error() + kFallsBack);
    if (current_) grab(*current_, false);
    return;
  }
  ready_ = true;
  if (current_) current_->asked = false;
  reconcile();
}

void PortalShortcuts::on_portal_owner(const char* owner) {
  if (stopping_) return;
  const std::string now = owner != nullptr ? owner : "";
  if (now == owner_) return;
  owner_ = now;
  if (ready_) portal_lost("the desktop portal went away");
  // A portal that starts (again) is asked afresh, the registration first.
  if (!owner_.empty() && !checking_) check_portal();
}

void PortalShortcuts::portal_lost(const std::string& reason) {
  ready_ = false;
  ++generation_;
  abandon_requests();
  in_flight_ = false;
  session_.clear();
  session_binding_.reset();
  if (current_) {
    current_->asked = false;
    fall_back(current_, reason);
  }
}

common::Status PortalShortcuts::register_accelerator(const std::string& accelerator, ShortcutHandler handler) {
  MU_TRY(std::string trigger, portal_trigger(accelerator));
  auto binding = std::make_shared<Binding>(Binding{accelerator, std::move(trigger), std::move(handler)});
  run_on_portal_thread([this, binding] { replace_binding(binding); });
  return {};
}

common::Status PortalShortcuts::unregister_accelerator(const std::string& accelerator) {
  run_on_portal_thread([this, accelerator] {
    if (current_ && current_->accelerator == accelerator) replace_binding(nullptr);
  });
  return {};
}

ShortcutReach PortalShortcuts::reach() {
  std::lock_guard lock(reach_mutex_);
  return reach_;
}

void PortalShortcuts::replace_binding(std::shared_ptr<Binding> binding) {
  if (current_) ungrab(*current_);
  current_ = std::move(binding);
  // The X11 grab serves until the desktop has bound the shortcut.
  if (current_) grab(*current_, ready_ || checking_);
  reconcile();
}

// Brings the portal's session in line with the binding wanted, one step at a time: an old session
// is closed before a new one is made, since every session has the same token.
void PortalShortcuts::reconcile() {
  if (stopping_ || in_flight_) return;
  if (!session_.empty() && (session_binding_ != current_ || !current_->on_portal)) return close_session();
  if (session_.empty() && ready_ && current_ && !current_->asked) create_session(current_);
}

void PortalShortcuts::close_session() {
  in_flight_ = true;
  ++calls_;
  struct Closing {
    PortalShortcuts* self;
    unsigned int generation;
  };
  g_dbus_connection_call(
      connection_, kPortalName, session_.c_str(), kSession, "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Closing> closing(static_cast<Closing*>(data));
        PortalShortcuts& self = *closing->self;
        --self.calls_;
        // A session the portal has closed already answers with an error: closed all the same.
        VariantPtr reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)};
        if (self.stopping_ || closing->generation != self.generation_) return;
        self.session_.clear();
        self.session_binding_.reset();
        self.in_flight_ = false;
        self.reconcile();
      },
      new Closing{this, generation_});
}

// The shortcut goes in CreateSession's options as well as in BindShortcuts: some desktops register
// shortcuts only from the first, and answer the second with what they hold.
GVariant* shortcut_list(const Binding& binding, const std::string& description) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description.c_str()));
  g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(binding.trigger.c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(s@a{sv})", kPortalShortcutId, g_variant_builder_end(&properties));
  return g_variant_builder_end(&shortcuts);
}

void PortalShortcuts::create_session(const std::shared_ptr<Binding>& binding) {
  in_flight_ = true;
  binding->asked = true;
  const std::string description(shortcut_description(interface_language(app_)));
  const std::string token = next_request_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // The same token every time: the desktop names the shortcut's entry after it.
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(kPortalSessionToken));
  g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list(*binding, description));
  request("CreateSession", token, g_variant_new("(a{sv})", &options),
          [this, binding](common::Result<PortalAnswer> answer) {
            in_flight_ = false;
            if (!answer) {
              fall_back(binding, "the desktop portal could not create a session: " + answer.error());
              return reconcile();
            }
            const char* session = nullptr;
            // Older portals answer the handle as a string, newer ones as an object path.
            if (!g_variant_lookup(answer->results.get(), "session_handle", "&s", &session) &&
                !g_variant_lookup(answer->results.get(), "session_handle", "&o", &session)) {
              session = nullptr;
            }
            if (answer->response != 0 || session == nullptr) {
              fall_back(binding, "the desktop portal refused a session: " + response_text(answer->response));
              return reconcile();
            }
            session_ = session;
            session_binding_ = binding;
            if (binding != current_) return reconcile();
            // A desktop that binds from this list says so in its answer; there BindShortcuts would
            // only open its shortcut settings, at every start.
            if (const std::string trigger = answered_trigger(answer->results.get()); !trigger.empty()) {
              return bound(binding, trigger);
            }
            in_flight_ = true;
            bind_shortcuts(binding);
          });
}

void PortalShortcuts::bind_shortcuts(const std::shared_ptr<Binding>& binding) {
  const std::string description(shortcut_description(interface_language(app_)));
  const std::string token = next_request_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  request("BindShortcuts", token,
          g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), shortcut_list(*binding, description), "", &options),
          [this, binding](common::Result<PortalAnswer> answer) {
            in_flight_ = false;
            if (!answer) {
              fall_back(binding, "the desktop portal could not bind the shortcut: " + answer.error());
            } else if (answer->response != 0) {
              fall_back(binding, "the desktop refused the dictation shortcut: " + response_text(answer->response));
            } else {
              const std::string trigger = answered_trigger(answer->results.get());
              if (trigger.empty()) {
                fall_back(binding, "the desktop bound no key to the dictation shortcut");
              } else {
                bound(binding, trigger);
              }
            }
            reconcile();
          });
}

ShortcutReach portal_reach(const Binding& binding) {
  const bool as_asked = describes_accelerator(binding.desktop_trigger, binding.accelerator);
  return {true, as_asked ? "" : binding.desktop_trigger};
}

void PortalShortcuts::bound(const std::shared_ptr<Binding>& binding, const std::string& trigger) {
  if (binding != current_) return;
  binding->on_portal = true;
  binding->desktop_trigger = trigger;
  ungrab(*binding);
  set_reach(portal_reach(*binding));
  common::log("dictation", "the desktop binds the dictation shortcut to " + trigger);
}

void PortalShortcuts::fall_back(const std::shared_ptr<Binding>& binding, const std::string& reason) {
  if (binding != current_) return;
  binding->on_portal = false;
  // Its release will not come from the portal now.
  if (std::exchange(binding->held, false)) binding->handler(ShortcutState::Released);
  // The reach changes before the line is logged, as in bound(), so whoever reads the line finds it
  // changed; a grab that fails too is logged after it.
  set_reach({false, ""});
  common::log("dictation", reason + kFallsBack);
  grab(*binding, false);
}

void PortalShortcuts::grab(Binding& binding, bool quietly) {
  if (binding.grabbed) return;
  if (auto grabbed = settings_.fallback->register_accelerator(binding.accelerator, binding.handler); !grabbed) {
    if (!quietly) common::log("dictation", "the X11 key grab failed too: " + grabbed.error());
    return;
  }
  binding.grabbed = true;
}

void PortalShortcuts::ungrab(Binding& binding) {
  if (std::exchange(binding.grabbed, false)) (void)settings_.fallback->unregister_accelerator(binding.accelerator);
}

void PortalShortcuts::set_reach(ShortcutReach reach) {
  {
    std::lock_guard lock(reach_mutex_);
    if (reach_ == reach) return;
    reach_ = reach;
  }
  app_.emit("dictation:shortcut-reach", shortcut_reach_json(reach));
}

void PortalShortcuts::on_signal(const char* sender, const char* path, const char* interface, const char* signal,
                                GVariant* parameters) {
  // The bus names the sender by its unique name: only the portal's owner of the moment counts.
  if (stopping_ || owner_.empty() || owner_ != sender) return;
  const std::string_view name(signal);
  if (std::string_view(interface) == kSession) {
    if (name != "Closed" || session_.empty() || session_ != path) return;
    session_.clear();
    session_binding_.reset();
    if (current_ && current_->on_portal) fall_back(current_, "the desktop closed the dictation shortcut's session");
    return reconcile();
  }
  if (name == "ShortcutsChanged") return on_shortcuts_changed(parameters);
  if (name == "Activated" || name == "Deactivated") on_activation(name == "Activated", parameters);
}

void PortalShortcuts::on_shortcuts_changed(GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
  const char* session = nullptr;
  GVariant* shortcuts = nullptr;
  g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
  const VariantPtr owned(shortcuts);
  if (!current_ || !current_->on_portal || session_ != session) return;
  const std::string trigger = reported_trigger(shortcuts);
  if (trigger.empty()) {
    fall_back(current_, "the desktop took the dictation shortcut's key away");
    return reconcile();
  }
  current_->desktop_trigger = trigger;
  set_reach(portal_reach(*current_));
  common::log("dictation", "the desktop now triggers dictation with " + trigger);
}

void PortalShortcuts::on_activation(bool press, GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const char* session = nullptr;
  const char* id = nullptr;
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  if (!current_ || !current_->on_portal || session_binding_ != current_ || session_ != session) return;
  if (std::string_view(id) != kPortalShortcutId) return;
  // One press and one release per hold, as the X11 grab gives them: a held key repeats Activated.
  if (press == current_->held) return;
  current_->held = press;
  current_->handler(press ? ShortcutState::Pressed : ShortcutState::Released);
}

std::string PortalShortcuts::next_request_token() {
  return std::string(kPortalSessionToken) + std::to_string(++tokens_);
}

std::string PortalShortcuts::request_path(const std::string& token) const {
  // The sender's unique name without its ':' and with '_' for each '.'.
  std::string sender = g_dbus_connection_get_unique_name(connection_) + 1;
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

void PortalShortcuts::request(const char* method, const std::string& token, GVariant* parameters,
                              AnswerHandler handler) {
  auto& pending = *pending_.emplace_back(
      std::make_unique<Pending>(Pending{this, std::move(handler), request_path(token), generation_}));
  // Listening before the call: the answer may come before the call's reply is read.
  watch_response(pending);
  ++calls_;
  g_dbus_connection_call(connection_, kPortalName, kPortalPath, kGlobalShortcuts, method, parameters,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_call_done, &pending);
}

void PortalShortcuts::watch_response(Pending& pending) {
  pending.subscription =
      g_dbus_connection_signal_subscribe(connection_, kPortalName, kRequest, "Response", pending.path.c_str(), nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_response, &pending, nullptr);
}

void PortalShortcuts::answer(Pending& pending, common::Result<PortalAnswer> outcome) {
  if (pending.answered) return;
  pending.answered = true;
  if (pending.subscription != 0) g_dbus_connection_signal_unsubscribe(connection_, pending.subscription);
  pending.subscription = 0;
  if (!stopping_ && pending.generation == generation_) pending.handler(std::move(outcome));
}

// Requests of a portal that has gone: their answers, if any come, are for nobody.
void PortalShortcuts::abandon_requests() {
  for (auto& pending : pending_) {
    pending->answered = true;
    if (pending->subscription != 0) g_dbus_connection_signal_unsubscribe(connection_, pending->subscription);
    pending->subscription = 0;
  }
}

void PortalShortcuts::finish(Pending* pending) {
  pending_.remove_if([pending](const std::unique_ptr<Pending>& entry) { return entry.get() == pending; });
}

void PortalShortcuts::on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  PortalShortcuts& self = *pending->self;
  --self.calls_;
  GError* raw_error = nullptr;
  VariantPtr reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error)};
  pending->call_done = true;
  if (!reply) {
    ErrorPtr error(raw_error);
    self.answer(*pending, common::fail(error_text(error.get())));
  } else if (!pending->answered) {
    const char* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    if (pending->path != handle) {
      // A portal older than handle_token names its own request object.
      g_dbus_connection_signal_unsubscribe(self.connection_, pending->subscription);
      pending->path = handle;
      self.watch_response(*pending);
    }
  }
  if (pending->answered) self.finish(pending);
}

void PortalShortcuts::on_response(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                                  GVariant* parameters, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  PortalShortcuts& self = *pending->self;
  if (self.owner_.empty() || self.owner_ != sender) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  PortalAnswer answer;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &answer.response, &results);
  answer.results.reset(results);
  self.answer(*pending, std::move(answer));
  if (pending->call_done) self.finish(pending);
}

void PortalShortcuts::on_bus_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                    const char* signal, GVariant* parameters, gpointer data) {
  static_cast<PortalShortcuts*>(data)->on_signal(sender, path, interface, signal, parameters);
}

}  // namespace

bool is_wayland_session(const SessionEnvironment& environment) {
  return (is_set(environment.session_type) && std::string_view(environment.session_type) == "wayland") ||
         is_set(environment.wayland_display);
}

std::shared_ptr<ShortcutService> connect_portal_shortcuts(lib::App& app, PortalShortcutSettings settings) {
  return std::make_shared<PortalShortcuts>(app, std::move(settings));
}

}  // namespace dictation
