// Test helper: a desktop portal with global shortcuts on the session bus.
//   portal-stand-in [--no-registry] [--no-global-shortcuts] [--refuse-bind] [--binds-at-create]
//                   [--keeps-stored-keys] [--no-trigger] [--binds-nothing]
// Owns "org.freedesktop.portal.Desktop" and prints "ready" once it does. Every call it takes is
// printed as one line, "call <Method> <arguments as GVariant text>". Requests answer through their
// Request object's Response signal after the call's reply, as the real portal does. A session is
// an object at a path made of the caller's name and its token; CreateSession fails while that path
// is still taken, and Close takes 50 ms, so a session must have been closed (its Close answered)
// before another with the same token is made.
// --refuse-bind: BindShortcuts answers "cancelled" (1).
// --binds-at-create: shortcuts are bound only from CreateSession's "shortcuts" option, and its answer
//   lists them; BindShortcuts answers the session's shortcuts as they are (as some desktops do,
//   where it also opens their shortcut settings).
// --keeps-stored-keys: the trigger first bound under a session token is kept for every later
//   session with that token, whatever trigger it prefers.
// --no-trigger: shortcuts are bound with an empty trigger.
// --binds-nothing: BindShortcuts answers an empty list of shortcuts.
// Reads lines from standard input, each about the session bound last and answered with "ok" once
// sent: "activate" and "deactivate" send Activated and Deactivated for the shortcut "dictation",
// "change <trigger>" sends ShortcutsChanged, "close-session" closes the session from the desktop's
// side (Session.Closed). Ends when standard input closes.
#include <stdio.h>
#include <string.h>

#include <gio/gio.h>

static const char* const kIntrospection =
    "<node>"
    " <interface name='org.freedesktop.portal.GlobalShortcuts'>"
    "  <method name='CreateSession'>"
    "   <arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "  <method name='BindShortcuts'>"
    "   <arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/><arg type='s' direction='in'/>"
    "   <arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "  <signal name='Activated'><arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/></signal>"
    "  <signal name='Deactivated'><arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/></signal>"
    "  <signal name='ShortcutsChanged'><arg type='o'/><arg type='a(sa{sv})'/></signal>"
    "  <property name='version' type='u' access='read'/>"
    " </interface>"
    " <interface name='org.freedesktop.host.portal.Registry'>"
    "  <method name='Register'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/></method>"
    "  <property name='version' type='u' access='read'/>"
    " </interface>"
    " <interface name='org.freedesktop.portal.Session'>"
    "  <method name='Close'/>"
    "  <signal name='Closed'><arg type='a{sv}'/></signal>"
    " </interface>"
    "</node>";

static const char* const kPath = "/org/freedesktop/portal/desktop";
static const char* const kShortcuts = "org.freedesktop.portal.GlobalShortcuts";

static GMainLoop* loop;
static GDBusConnection* bus;
static GDBusNodeInfo* node;
static gboolean refuse_bind;
static gboolean binds_at_create;
static gboolean keeps_stored_keys;
static gboolean no_trigger;
static gboolean binds_nothing;

struct Session {
  guint registration;
  char* owner;
  char* token;
  GVariant* shortcuts;  // as bound, a(sa{sv}); NULL before
};

// Open sessions by path, the session bound last, and the triggers kept by session token.
static GHashTable* sessions;
static char* bound_session;
static GHashTable* stored_keys;

static void print_line(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

static void print_call(const char* method, GVariant* parameters) {
  char* text = parameters != NULL ? g_variant_print(parameters, FALSE) : g_strdup("()");
  printf("call %s %s\n", method, text);
  fflush(stdout);
  g_free(text);
}

// "/org/freedesktop/portal/desktop/<kind>/<sender without ':' and '.' as '_'>/<token>"
static char* object_path(const char* kind, const char* sender, const char* token) {
  char* escaped = g_strdup(sender + 1);
  for (char* c = escaped; *c != '\0'; ++c) {
    if (*c == '.') *c = '_';
  }
  char* path = g_strdup_printf("%s/%s/%s/%s", kPath, kind, escaped, token);
  g_free(escaped);
  return path;
}

static const char* option_text(GVariant* options, const char* key, const char* fallback) {
  const char* value = NULL;
  return g_variant_lookup(options, key, "&s", &value) ? value : fallback;
}

static void free_session(gpointer data) {
  struct Session* session = data;
  g_dbus_connection_unregister_object(bus, session->registration);
  g_free(session->owner);
  g_free(session->token);
  if (session->shortcuts != NULL) g_variant_unref(session->shortcuts);
  g_free(session);
}

struct Response {
  char* destination;
  char* path;
  guint32 code;
  GVariant* results;
};

// Sent after the call's reply has gone out.
static gboolean send_response(gpointer data) {
  struct Response* response = data;
  g_dbus_connection_emit_signal(bus, response->destination, response->path, "org.freedesktop.portal.Request",
                                "Response", g_variant_new("(u@a{sv})", response->code, response->results), NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  g_free(response->destination);
  g_free(response->path);
  g_free(response);
  return G_SOURCE_REMOVE;
}

static void answer(GDBusMethodInvocation* invocation, const char* sender, GVariant* options, guint32 code,
                   GVariant* results) {
  char* path = object_path("request", sender, option_text(options, "handle_token", "t"));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path));
  struct Response* response = g_new0(struct Response, 1);
  response->destination = g_strdup(sender);
  response->path = path;
  response->code = code;
  response->results = g_variant_ref_sink(results);
  g_idle_add(send_response, response);
}

static void on_method(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);

static const GDBusInterfaceVTable kVtable;

// The shortcuts as the desktop binds them for a session: each with its preferred trigger as the
// one chosen, unless a trigger is kept for the session's token or none is given.
static GVariant* bind_list(const struct Session* session, GVariant* requested) {
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  GVariantIter iter;
  g_variant_iter_init(&iter, requested);
  const char* id = NULL;
  GVariant* properties = NULL;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    const char* trigger = option_text(properties, "preferred_trigger", "");
    if (keeps_stored_keys) {
      if (!g_hash_table_contains(stored_keys, session->token)) {
        g_hash_table_insert(stored_keys, g_strdup(session->token), g_strdup(trigger));
      }
      trigger = g_hash_table_lookup(stored_keys, session->token);
    }
    GVariantBuilder bound;
    g_variant_builder_init(&bound, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&bound, "{sv}", "description",
                          g_variant_new_string(option_text(properties, "description", "")));
    g_variant_builder_add(&bound, "{sv}", "trigger_description", g_variant_new_string(no_trigger ? "" : trigger));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", id, g_variant_builder_end(&bound));
    g_variant_unref(properties);
  }
  return g_variant_ref_sink(g_variant_builder_end(&shortcuts));
}

static void set_bound(struct Session* session, const char* path, GVariant* requested) {
  if (session->shortcuts != NULL) g_variant_unref(session->shortcuts);
  session->shortcuts = bind_list(session, requested);
  g_free(bound_session);
  bound_session = g_strdup(path);
}

static void create_session(GDBusMethodInvocation* invocation, const char* sender, GVariant* parameters) {
  GVariant* options = g_variant_get_child_value(parameters, 0);
  const char* token = option_text(options, "session_handle_token", "s");
  char* path = object_path("session", sender, token);
  if (g_hash_table_contains(sessions, path)) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "session %s exists", path);
  } else {
    struct Session* session = g_new0(struct Session, 1);
    session->registration = g_dbus_connection_register_object(
        bus, path, g_dbus_node_info_lookup_interface(node, "org.freedesktop.portal.Session"), &kVtable, NULL, NULL,
        NULL);
    session->owner = g_strdup(sender);
    session->token = g_strdup(token);
    g_hash_table_insert(sessions, g_strdup(path), session);
    GVariant* requested = g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (binds_at_create && requested != NULL) set_bound(session, path, requested);
    if (requested != NULL) g_variant_unref(requested);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (session->shortcuts != NULL) g_variant_builder_add(&results, "{sv}", "shortcuts", session->shortcuts);
    g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(path));
    answer(invocation, sender, options, 0, g_variant_builder_end(&results));
  }
  g_variant_unref(options);
  g_free(path);
}

static void bind_shortcuts(GDBusMethodInvocation* invocation, const char* sender, GVariant* parameters) {
  const char* path = NULL;
  GVariant* requested = NULL;
  GVariant* options = NULL;
  g_variant_get(parameters, "(&o@a(sa{sv})&s@a{sv})", &path, &requested, NULL, &options);
  struct Session* session = g_hash_table_lookup(sessions, path);
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (session == NULL) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "no session %s", path);
    g_variant_builder_clear(&results);
  } else {
    if (!refuse_bind) {
      if (!binds_at_create) set_bound(session, path, requested);
      const gboolean answers_list = session->shortcuts != NULL && !binds_nothing;
      g_variant_builder_add(
          &results, "{sv}", "shortcuts",
          answers_list ? session->shortcuts : g_variant_new_array(G_VARIANT_TYPE("(sa{sv})"), NULL, 0));
    }
    answer(invocation, sender, options, refuse_bind ? 1 : 0, g_variant_builder_end(&results));
  }
  g_variant_unref(requested);
  g_variant_unref(options);
}

static gboolean close_session(gpointer data) {
  GDBusMethodInvocation* invocation = data;
  const char* path = g_dbus_method_invocation_get_object_path(invocation);
  if (bound_session != NULL && strcmp(bound_session, path) == 0) g_clear_pointer(&bound_session, g_free);
  g_hash_table_remove(sessions, path);
  g_dbus_method_invocation_return_value(invocation, NULL);
  return G_SOURCE_REMOVE;
}

static void on_method(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)interface, (void)data;
  if (strcmp(method, "Close") == 0) {
    print_call(method, g_variant_new("(o)", path));
    // As on a busy portal, closing takes a moment: calls that come meanwhile still find the session.
    g_timeout_add(50, close_session, invocation);
    return;
  }
  print_call(method, parameters);
  if (strcmp(method, "CreateSession") == 0) {
    create_session(invocation, sender, parameters);
  } else if (strcmp(method, "BindShortcuts") == 0) {
    bind_shortcuts(invocation, sender, parameters);
  } else {
    g_dbus_method_invocation_return_value(invocation, NULL);
  }
}

static GVariant* on_get_property(GDBusConnection* connection, const char* sender, const char* path,
                                 const char* interface, const char* name, GError** error, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)name, (void)error, (void)data;
  return g_variant_new_uint32(1);
}

static const GDBusInterfaceVTable kVtable = {on_method, on_get_property, NULL, {0}};

static void send_to_owner(const struct Session* session, const char* path, const char* interface, const char* signal,
                          GVariant* parameters) {
  g_dbus_connection_emit_signal(bus, session->owner, path, interface, signal, parameters, NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
}

static void handle_line(const char* line) {
  struct Session* session = bound_session != NULL ? g_hash_table_lookup(sessions, bound_session) : NULL;
  if (session == NULL) {
    print_line("no session");
    return;
  }
  if (strcmp(line, "activate") == 0 || strcmp(line, "deactivate") == 0) {
    send_to_owner(session, kPath, kShortcuts, line[0] == 'a' ? "Activated" : "Deactivated",
                  g_variant_new("(ost@a{sv})", bound_session, "dictation", (guint64)g_get_real_time() / 1000,
                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), NULL, 0)));
  } else if (strncmp(line, "change ", 7) == 0) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "trigger_description", g_variant_new_string(line + 7));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", "dictation", g_variant_builder_end(&properties));
    send_to_owner(session, kPath, kShortcuts, "ShortcutsChanged",
                  g_variant_new("(oa(sa{sv}))", bound_session, &shortcuts));
  } else if (strcmp(line, "close-session") == 0) {
    send_to_owner(session, bound_session, "org.freedesktop.portal.Session", "Closed",
                  g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), NULL, 0)));
    g_hash_table_remove(sessions, bound_session);
    g_clear_pointer(&bound_session, g_free);
  }
  print_line("ok");
}

static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  (void)condition, (void)data;
  char* line = NULL;
  gsize terminator = 0;
  if (g_io_channel_read_line(channel, &line, NULL, &terminator, NULL) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  line[terminator] = '\0';
  handle_line(line);
  g_free(line);
  return G_SOURCE_CONTINUE;
}

static void on_name_acquired(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  print_line("ready");
}

static void on_name_lost(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  print_line("name lost");
  g_main_loop_quit(loop);
}

int main(int argc, char** argv) {
  gboolean registry = TRUE;
  gboolean global_shortcuts = TRUE;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--no-registry") == 0) registry = FALSE;
    if (strcmp(argv[i], "--no-global-shortcuts") == 0) global_shortcuts = FALSE;
    if (strcmp(argv[i], "--refuse-bind") == 0) refuse_bind = TRUE;
    if (strcmp(argv[i], "--binds-at-create") == 0) binds_at_create = TRUE;
    if (strcmp(argv[i], "--keeps-stored-keys") == 0) keeps_stored_keys = TRUE;
    if (strcmp(argv[i], "--no-trigger") == 0) no_trigger = TRUE;
    if (strcmp(argv[i], "--binds-nothing") == 0) binds_nothing = TRUE;
  }
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  sessions = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, free_session);
  stored_keys = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  node = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  if (global_shortcuts) {
    g_dbus_connection_register_object(bus, kPath, g_dbus_node_info_lookup_interface(node, kShortcuts), &kVtable, NULL,
                                      NULL, NULL);
  }
  if (registry) {
    g_dbus_connection_register_object(bus, kPath,
                                      g_dbus_node_info_lookup_interface(node, "org.freedesktop.host.portal.Registry"),
                                      &kVtable, NULL, NULL, NULL);
  }
  loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired,
                               on_name_lost, NULL, NULL);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input, NULL);
  // The watch holds the channel from here on.
  g_io_channel_unref(input);
  g_main_loop_run(loop);
  return 0;
}
