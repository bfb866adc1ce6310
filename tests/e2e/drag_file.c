// Test helper: drags a file from another program onto a point of the screen, as a user would.
//   drag-file <path> <x> <y>
// Shows a small drag source window at the bottom right, then moves the pointer with the XTEST
// extension: press on the source, move to (x, y) in steps, release. Exits 0 when the drop was
// accepted.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

static const char* file_uri;
static int target_x, target_y;
static int step;
static int outcome = 1;

static void on_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info, guint time,
                        gpointer user) {
  gchar* uris[] = {(gchar*)file_uri, NULL};
  gtk_selection_data_set_uris(data, uris);
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user) {
  outcome = gdk_drag_drop_succeeded(context) ? 0 : 1;
  gtk_main_quit();
}

static gboolean drive_pointer(gpointer user) {
  Display* display = gdk_x11_get_default_xdisplay();
  const int start_x = 1300, start_y = 900, steps = 30;
  if (step == 0) {
    XTestFakeMotionEvent(display, -1, start_x, start_y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
  } else if (step <= steps) {
    XTestFakeMotionEvent(display, -1, start_x + (target_x - start_x) * step / steps,
                         start_y + (target_y - start_y) * step / steps, CurrentTime);
  } else if (step <= steps + 5) {
    XTestFakeMotionEvent(display, -1, target_x + (step - steps), target_y, CurrentTime);  // hover a moment
  } else {
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    return G_SOURCE_REMOVE;
  }
  XFlush(display);
  ++step;
  return G_SOURCE_CONTINUE;
}

static gboolean give_up(gpointer user) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    g_printerr("usage: drag-file <path> <x> <y>\n");
    return 2;
  }
  gtk_init(NULL, NULL);
  file_uri = g_filename_to_uri(argv[1], NULL, NULL);
  target_x = atoi(argv[2]);
  target_y = atoi(argv[3]);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 150, 150);
  gtk_window_move(GTK_WINDOW(window), 1240, 840);
  GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}};
  gtk_drag_source_set(window, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-get", G_CALLBACK(on_data_get), NULL);
  g_signal_connect(window, "drag-end", G_CALLBACK(on_drag_end), NULL);
  gtk_widget_show_all(window);
  g_timeout_add(50, drive_pointer, NULL);
  g_timeout_add_seconds(20, give_up, NULL);
  gtk_main();
  return outcome;
}
