#include "common/json.h"

#include <set>
#include <vector>

namespace common {

namespace {

constexpr auto kReplaceInvalid = Json::error_handler_t::replace;

struct DuplicateKey {
  std::string key;
};

}  // namespace

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, kReplaceInvalid); }

std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, kReplaceInvalid); }

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
}

Result<Json> parse_json_unique_keys(std::string_view text) {
  std::vector<std::set<std::string>> keys_per_object;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: keys_per_object.emplace_back(); break;
      case Json::parse_event_t::object_end: keys_per_object.pop_back(); break;
      case Json::parse_event_t::key:
        if (!keys_per_object.back().insert(parsed.get<std::string>()).second) {
          throw DuplicateKey{parsed.get<std::string>()};
        }
        break;
      default: break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), watch);
  } catch (const DuplicateKey& duplicate) {
    return fail("duplicate field `" + to_valid_utf8(duplicate.key) + "`");
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  // The dumper already knows how to replace invalid sequences; reuse it on a bare string.
  std::string quoted = Json(std::string(bytes)).dump(-1, ' ', false, kReplaceInvalid);
  return Json::parse(quoted).get<std::string>();
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + dump_compact(value);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace common
