/*
 * Draws the logo with cairo at the requested pixel size and hands it out as a pixbuf or a PNG
 * file. All measures are fractions of the size, so the shape is the same at each scale.
 */
#include "host/logo.h"

#include <cairo.h>

#include <gdk/gdk.h>

#include <array>

#include "common/files.h"

namespace host {

namespace {

cairo_surface_t* draw_logo(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size;
  const double radius = s * 0.22;
  cairo_new_sub_path(cr);
  // Four quarter circles, clockwise from the top right corner; cairo joins them with the straight
  // edges.
  cairo_arc(cr, s - radius, radius, radius, -G_PI / 2, 0);
  cairo_arc(cr, s - radius, s - radius, radius, 0, G_PI / 2);
  cairo_arc(cr, radius, s - radius, radius, G_PI / 2, G_PI);
  cairo_arc(cr, radius, radius, radius, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0xF5 / 255.0, 0xA6 / 255.0, 0x23 / 255.0);
  cairo_fill(cr);
  // The wave mark: five rounded bars of a sound wave.
  constexpr std::array<double, 5> heights{0.28, 0.5, 0.7, 0.5, 0.28};
  cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, s * 0.09);
  for (std::size_t i = 0; i < heights.size(); ++i) {
    // At size 100 the bars stand at x = 22, 36, 50, 64 and 78, centred on 50. They are 9 wide,
    // which leaves gaps of 5.
    const double x = s * (0.22 + 0.14 * static_cast<double>(i));
    cairo_move_to(cr, x, s * (0.5 - heights[i] / 2));
    cairo_line_to(cr, x, s * (0.5 + heights[i] / 2));
  }
  cairo_stroke(cr);
  cairo_destroy(cr);
  return surface;
}

}  // namespace

GdkPixbuf* logo_pixbuf(int size) {
  cairo_surface_t* surface = draw_logo(size);
  // The pixbuf holds its own copy of the pixels, so the surface can go; the caller owns the
  // returned reference.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

common::Result<std::filesystem::path> write_logo_png(const std::filesystem::path& folder, const char* name, int size) {
  MU_CHECK(common::create_dirs(folder));
  const auto path = folder / (std::string(name) + ".png");
  cairo_surface_t* surface = draw_logo(size);
  // An existing file of that name is overwritten.
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return common::fail(cairo_status_to_string(status));
  return path;
}

}  // namespace host
