/*
 * Turns GTK's drag signals on a web view into page events, with one DropState per view shared by
 * the handlers. The first motion asks for the URI list, and its arrival in on_data sends the enter
 * event; later motions send drag-over. A drop asks for the list again, and the dropping flag tells
 * on_data which of the two requests it is answering. Leaves are held back until the loop is idle,
 * because GTK also reports one just before a drop.
 */
#include "host/file_drop.h"

#include <gtk/gtk.h>

namespace host {

namespace {

struct DropState {
  ViewEventSink send;
  bool inside = false;      // an outside drag is over the view
  bool dropping = false;    // a drop waits for its data
  guint pending_leave = 0;  // GTK reports a leave before every drop: sent later unless a drop follows
  int x = 0;
  int y = 0;
};

// Each handler that gets a drag context asks this first, so drags of other content and drags from
// inside the program keep the web view's own handling.
bool carries_files(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // a drag inside this program
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == gdk_atom_intern_static_string("text/uri-list")) return true;
  }
  return false;
}

common::Json position(const DropState& state) { return common::Json{{"x", state.x}, {"y", state.y}}; }

common::Json paths_of(GtkSelectionData* data) {
  common::Json paths = common::Json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    // A URI that names no local file, such as an https link, gives null and is left out, so the
    // list can be empty. File names need not be UTF-8, hence the conversion before they enter
    // JSON.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(common::to_valid_utf8(path));
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

void request_uris(GtkWidget* widget, GdkDragContext* context, guint time) {
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!carries_files(context)) return FALSE;
  if (state->pending_leave != 0) {  // the pointer came back before the leave was sent
    g_source_remove(state->pending_leave);
    state->pending_leave = 0;
  }
  state->x = x;
  state->y = y;
  if (!state->inside) {
    state->inside = true;
    request_uris(widget, context, time);  // the enter event carries the paths
  } else {
    state->send("murmelo://drag-over", common::Json{{"position", position(*state)}});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // TRUE claims the motion and keeps GTK from going on to the web view's own handler.
  return TRUE;
}

gboolean send_leave(gpointer data) {
  auto* state = static_cast<DropState*>(data);
  // Cleared first: returning G_SOURCE_REMOVE ends this source, and a stale id would later be
  // passed to g_source_remove.
  state->pending_leave = 0;
  // When a drop came in meanwhile, on_data ends the drag instead and the page gets no leave event.
  if (state->inside && !state->dropping) {
    state->inside = false;
    state->send("murmelo://drag-leave", nullptr);
  }
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!state->inside || !carries_files(context)) return;
  // This signal has no return value to claim it with, so stopping the emission is what keeps the
  // web view's handler from running.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (state->pending_leave == 0) state->pending_leave = g_idle_add(send_leave, state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!carries_files(context)) return FALSE;
  state->dropping = true;
  state->x = x;
  state->y = y;
  request_uris(widget, context, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!carries_files(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (state->dropping) {
    state->dropping = false;
    state->inside = false;
    state->send("murmelo://drag-drop", common::Json{{"paths", paths_of(selection)}, {"position", position(*state)}});
    // Reports success without asking the source to delete its files, as the drop is a copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
  } else {
    state->send("murmelo://drag-enter", common::Json{{"paths", paths_of(selection)}, {"position", position(*state)}});
  }
}

}  // namespace

void watch_file_drops(WebKitWebView* view, ViewEventSink send) {
  auto* state = new DropState{std::move(send)};
  // The view owns the state. A leave still waiting must be removed with it, or send_leave would
  // run on freed memory.
  g_object_set_data_full(G_OBJECT(view), "murmelo-file-drop", state, [](gpointer data) {
    auto* dropped = static_cast<DropState*>(data);
    if (dropped->pending_leave != 0) g_source_remove(dropped->pending_leave);
    delete dropped;
  });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace host
