#include "host/default_opener.h"

#include <unistd.h>

#include <array>

#include "common/files.h"
#include <gio/gio.h>

namespace host {

namespace {

// The default application for the kind of `path`, told by its name and the first bytes of `file`.
// GIO's own look (g_app_info_launch_default_for_uri) would open the path once more, and wait for
// ever if it had become a FIFO meanwhile.
common::Result<GAppInfo*> default_application_for(const std::string& path, const common::OpenFile& file) {
  std::array<guchar, 4096> head{};
  const ssize_t got = ::pread(file.fd.fd, head.data(), head.size(), 0);
  gchar* content_type = g_content_type_guess(path.c_str(), head.data(), got > 0 ? static_cast<gsize>(got) : 0, nullptr);
  GAppInfo* application = g_app_info_get_default_for_type(content_type, FALSE);
  g_free(content_type);
  if (application == nullptr) return common::fail("No application is registered as handling this file");
  return application;
}

}  // namespace

common::Status open_with_default_application(const std::string& path) {
  // An executable or a desktop entry would run a program instead of opening a file.
  MU_TRY(const common::OpenFile checked, common::check_safe_to_open(path));
  MU_TRY(GAppInfo * application, default_application_for(path, checked));
  GFile* file = g_file_new_for_path(path.c_str());
  GList files{file, nullptr, nullptr};
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch(application, &files, nullptr, &error);
  g_object_unref(file);
  g_object_unref(application);
  if (!launched) {
    std::string text = error->message;
    g_error_free(error);
    return common::fail(text);
  }
  return {};
}

}  // namespace host
