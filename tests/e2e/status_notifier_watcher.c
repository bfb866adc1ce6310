// Test helper: a StatusNotifier watcher on the session bus, standing in for a desktop's status-bar.
//   status-notifier-watcher [--host]
// Owns "org.kde.StatusNotifierWatcher", takes item registrations and reports whether a host is
// registered (with --host from the start). Prints "ready" once it owns the name. Reads lines from
// standard input: "host" registers a host, "nohost" unregisters it; each is answered with "ok"
// once the signal is sent. Ends when standard input closes.
#include <stdio.h>
#include <string.h>

#include <gio/gio.h>

// GDBus checks incoming calls against this description before the handlers run, so both methods
// arrive with exactly one string and a property read asks for one of the three named here. A new
// member needs an entry here as well as code in its handler.
static const char* const kIntrospection =
    "<node>"
    " <interface name='org.kde.StatusNotifierWatcher'>"
    "  <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "  <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "  <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "  <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "  <property name='ProtocolVersion' type='i' access='read'/>"
    "  <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "  <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "  <signal name='StatusNotifierHostRegistered'/>"
    "  <signal name='StatusNotifierHostUnregistered'/>"
    " </interface>"
    "</node>";

static const char* const kPath = "/StatusNotifierWatcher";
static const char* const kInterface = "org.kde.StatusNotifierWatcher";

static GMainLoop* loop;
static GDBusConnection* bus;
// The array owns its strings. Entries are appended and not compared, so an item that registers
// twice is listed twice.
static GPtrArray* items;
static gboolean host_registered;

// Standard output is block-buffered when it is a pipe, so without the flush a waiting test would
// not see the line.
static void reply(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

// The NULL destination broadcasts the signal. The synchronous flush writes it out before the
// caller goes on, which lets on_input answer "ok" only afterwards. A floating `parameters` is
// consumed by the emit call.
static void emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(bus, NULL, kPath, kInterface, signal, parameters, NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
}

static void on_method(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)path, (void)interface, (void)data;
  const char* service = NULL;
  g_variant_get(parameters, "(&s)", &service);
  // From sender ":1.42", the service "/Item" is stored as ":1.42/Item", while "org.example.Item"
  // is stored unchanged.
  if (strcmp(method, "RegisterStatusNotifierItem") == 0) {
    // An item names its object path or its bus name; either way it lives at its sender.
    char* item = service[0] == '/' ? g_strconcat(sender, service, NULL) : g_strdup(service);
    g_ptr_array_add(items, item);
    emit("StatusNotifierItemRegistered", g_variant_new("(s)", item));
  } else if (strcmp(method, "RegisterStatusNotifierHost") == 0 && !host_registered) {
    // A host that registers while one is already present skips this branch: it gets its reply but
    // causes no second signal.
    host_registered = TRUE;
    emit("StatusNotifierHostRegistered", NULL);
  }
  // Each call must be answered once, or the caller waits until its timeout. NULL stands for an
  // empty result, as neither method has an output argument.
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* on_get_property(GDBusConnection* connection, const char* sender, const char* path,
                                 const char* interface, const char* name, GError** error, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)error, (void)data;
  if (strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(host_registered);
  if (strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // By elimination this is RegisteredStatusNotifierItems. The explicit "as" type lets an empty
  // list be built too.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (guint i = 0; i < items->len; ++i) g_variant_builder_add(&builder, "s", g_ptr_array_index(items, i));
  return g_variant_builder_end(&builder);
}

static const GDBusInterfaceVTable kVtable = {on_method, on_get_property, NULL, {0}};

// Runs from the main loop, after main has exported the object, so a client that waits for "ready"
// finds the path served.
static void on_name_acquired(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  reply("ready");
}

// Also runs when the name is already taken, because main asks not to be queued for it.
static void on_name_lost(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)data;
  fprintf(stderr, "status-notifier-watcher: could not own %s\n", name);
  g_main_loop_quit(loop);
}

static gboolean on_input(GIOChannel* input, GIOCondition condition, gpointer data) {
  (void)condition, (void)data;
  char* line = NULL;
  // End of input and read errors both end the program; `line` is then still NULL, so there is
  // nothing to free.
  if (g_io_channel_read_line(input, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  // The line comes with its terminator, which would defeat the comparisons. Stripping works in
  // place, so `line` can still be freed.
  g_strstrip(line);
  if (strcmp(line, "host") == 0 || strcmp(line, "nohost") == 0) {
    // Unlike RegisterStatusNotifierHost, a command sends its signal even when the state stays the
    // same.
    host_registered = strcmp(line, "host") == 0;
    emit(host_registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", NULL);
    reply("ok");
  } else {
    fprintf(stderr, "status-notifier-watcher: unknown command %s\n", line);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  host_registered = argc == 2 && strcmp(argv[1], "--host") == 0;
  // With one argument, a false `host_registered` means that it was not "--host".
  if (argc > 2 || (argc == 2 && !host_registered)) {
    fprintf(stderr, "usage: status-notifier-watcher [--host]\n");
    return 2;
  }
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "status-notifier-watcher: %s\n", error->message);
    return 1;
  }
  items = g_ptr_array_new_with_free_func(g_free);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  // The object is exported before the name is requested, so the name is never owned without it.
  g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &kVtable, NULL, NULL, NULL);
  loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name_on_connection(bus, kInterface, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired, on_name_lost,
                               NULL, NULL);
  GIOChannel* input = g_io_channel_unix_new(0);
  // The hang-up condition wakes on_input when the writer closes the pipe, which is how the program
  // learns to end.
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input, NULL);
  g_main_loop_run(loop);
  return 0;
}
