/*
 * Turns the `options` argument of a dialog call into a DialogOptions, filling in defaults and
 * refusing values of the wrong type. read_dialog_options checks the outer value, then read_fields
 * looks up the known keys, going through read_filter and read_extension for the nested lists. Keys
 * it doesn't look up are ignored. Each level hands its path down, so an error from deep inside
 * names the exact field, and the first error ends the read.
 */
#include "host/dialog_options.h"

#include <string_view>

#include "common/json_reader.h"

namespace host {

namespace {

using common::Json;
using common::Result;

// The cause of a refused field, naming it by its path inside the options.
std::string field_error(std::string_view path, std::string_view cause) {
  return "field `" + std::string(path) + "`: " + std::string(cause);
}

// The value under `key` of the object at `within` ("" or "filters[0]."); absent and null read as
// `fallback`.
template <class T>
Result<T> optional_field(const Json& object, std::string_view within, std::string_view key,
                         Result<T> (*read)(const Json&), T fallback) {
  const auto found = object.find(key);
  // Null has to be caught before `read`, which would otherwise be handed it as a value of the
  // wrong type.
  if (found == object.end() || found->is_null()) return fallback;
  auto value = read(*found);
  if (!value) return common::fail(field_error(std::string(within) + std::string(key), value.error()));
  return value;
}

// The list under `key`, each element read by `read_element(element, its path)`; absent and null read
// as empty.
template <class T, class ReadElement>
Result<std::vector<T>> optional_list(const Json& object, std::string_view within, std::string_view key,
                                     ReadElement read_element) {
  std::vector<T> items;
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return items;
  const std::string path = std::string(within) + std::string(key);
  if (!found->is_array()) {
    return common::fail(
        field_error(path, "invalid type: " + common::describe_json_value(*found) + ", expected a sequence"));
  }
  for (std::size_t index = 0; index < found->size(); ++index) {
    // Element errors pass through unchanged, so `read_element` must put the path it is given into
    // its own message. One bad element refuses the whole list.
    MU_TRY(T item, read_element((*found)[index], path + "[" + std::to_string(index) + "]"));
    items.push_back(std::move(item));
  }
  return items;
}

// as_string sees only the value, so the path is added here: a number as the second extension of
// the first filter is reported under `filters[0].extensions[1]`.
Result<std::string> read_extension(const Json& value, const std::string& path) {
  auto extension = common::json_reader::as_string(value);
  if (!extension) return common::fail(field_error(path, extension.error()));
  return extension;
}

Result<DialogFilter> read_filter(const Json& value, const std::string& path) {
  if (!value.is_object()) {
    return common::fail(field_error(path, "invalid type: " + common::describe_json_value(value) + ", expected a map"));
  }
  DialogFilter filter;
  // The trailing dot lets the helpers join prefix and key directly: `filters[0]` becomes
  // `filters[0].`, then `filters[0].name`.
  const std::string within = path + ".";
  MU_TRY(filter.name, optional_field(value, within, "name", common::json_reader::as_string, std::string()));
  MU_TRY(filter.extensions, optional_list<std::string>(value, within, "extensions", read_extension));
  return filter;
}

Result<DialogOptions> read_fields(const Json& object) {
  using common::json_reader::as_bool;
  using common::json_reader::as_string;
  DialogOptions options;
  MU_TRY(options.title, optional_field(object, "", "title", as_string, std::string()));
  MU_TRY(options.default_path, optional_field(object, "", "defaultPath", as_string, std::string()));
  MU_TRY(options.multiple, optional_field(object, "", "multiple", as_bool, false));
  MU_TRY(options.directory, optional_field(object, "", "directory", as_bool, false));
  MU_TRY(options.filters, optional_list<DialogFilter>(object, "", "filters", read_filter));
  return options;
}

}  // namespace

Result<DialogOptions> read_dialog_options(lib::Args& args) {
  MU_TRY(const Json object, args.optional_value("options"));
  // A null `options` gives the defaults, while any other non-object is refused below, before
  // read_fields looks up keys in it.
  if (object.is_null()) return DialogOptions{};
  if (!object.is_object()) {
    return common::fail(
        args.invalid("options", "invalid type: " + common::describe_json_value(object) + ", expected a map"));
  }
  auto options = read_fields(object);
  // The inner error names only the field; args.invalid ties it to the `options` argument.
  if (!options) return common::fail(args.invalid("options", options.error()));
  return options;
}

}  // namespace host
