#include "audio/recording_arguments.h"

#include <optional>

#include "common/json.h"

namespace audio {

using common::fail;
using common::Json;
using common::Result;

namespace {

constexpr const char* kBytesKey = "bytes";
constexpr const char* kExtKey = "ext";

// What one top-level key held: absent, a container (described by kind) or a scalar value.
struct TopLevelValue {
  bool present = false;
  bool is_array = false;
  std::optional<Json> scalar;  // for scalars, and a stand-in of the right kind for objects
};

// Collects the two arguments while nlohmann's parser walks the text. Duplicate keys behave as in
// the JSON tree the other readers use: the last one wins.
class RecordingArgumentsHandler : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return value(Json(nullptr)); }
  bool boolean(bool flag) override { return value(Json(flag)); }
  bool number_integer(number_integer_t number) override { return value(Json(number)); }
  bool number_unsigned(number_unsigned_t number) override { return value(Json(number)); }
  bool number_float(number_float_t number, const string_t&) override { return value(Json(number)); }
  bool string(string_t& text) override { return value(Json(text)); }
  bool binary(binary_t&) override { return value(Json::binary({})); }

  bool start_object(std::size_t) override {
    container_start(Json::object());
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    const bool opens_bytes = depth_ == 1 && current_key_ == kBytesKey;
    container_start(Json::array());
    ++depth_;
    if (opens_bytes) bytes_array_depth_ = depth_;
    return true;
  }
  bool end_array() override {
    if (depth_ == bytes_array_depth_) bytes_array_depth_ = -1;
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) current_key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    parse_error_ = error.what();
    return false;
  }

  std::optional<std::string> parse_error_;
  std::optional<Json> top_level_;  // the document when it is not an object (a stand-in for arrays)
  TopLevelValue bytes_;
  TopLevelValue ext_;
  std::vector<std::uint8_t> byte_values_;
  std::optional<std::string> element_error_;

 private:
  // A value starts at the current depth: the document itself, a top-level argument, or an element
  // of the bytes array.
  void begin_value(const Json& value_or_kind) {
    if (depth_ == 0) {
      if (!value_or_kind.is_object()) top_level_ = value_or_kind;
    } else if (depth_ == 1) {
      if (current_key_ == kBytesKey) {
        bytes_ = TopLevelValue{true, value_or_kind.is_array(), value_or_kind};
        byte_values_.clear();
        element_error_.reset();
      } else if (current_key_ == kExtKey) {
        ext_ = TopLevelValue{true, value_or_kind.is_array(), value_or_kind};
      }
    } else if (depth_ == bytes_array_depth_ && !element_error_) {
      auto byte = common::json_reader::as_u8(value_or_kind);
      if (byte) {
        byte_values_.push_back(*byte);
      } else {
        element_error_ = byte.error();
      }
    }
  }
  bool value(const Json& scalar) {
    begin_value(scalar);
    return true;
  }
  void container_start(const Json& kind) { begin_value(kind); }

  int depth_ = 0;
  int bytes_array_depth_ = -1;
  std::string current_key_;
};

std::string missing_key(const lib::Args& args, const char* key) {
  return args.invalid(key, "command " + args.command() + " missing required key " + key);
}

}  // namespace

Result<RecordingArguments> read_recording_arguments(const lib::Args& args) {
  if (args.bytes_payload()) {
    return fail(args.invalid(kBytesKey, "command " + args.command() + " expected a value for key " + kBytesKey +
                                            " but the IPC call used a bytes payload"));
  }
  RecordingArgumentsHandler handler;
  if (!args.text().empty()) Json::sax_parse(args.text(), &handler);
  if (handler.parse_error_) return fail(args.invalid(kBytesKey, *handler.parse_error_));
  if (handler.top_level_) {
    return fail(args.invalid(kBytesKey,
                             "invalid type: " + common::describe_json_value(*handler.top_level_) + ", expected a map"));
  }
  if (!handler.bytes_.present) return fail(missing_key(args, kBytesKey));
  if (!handler.bytes_.is_array) {
    return fail(args.invalid(
        kBytesKey, "invalid type: " + common::describe_json_value(*handler.bytes_.scalar) + ", expected a sequence"));
  }
  if (handler.element_error_) return fail(args.invalid(kBytesKey, *handler.element_error_));
  if (!handler.ext_.present) return fail(missing_key(args, kExtKey));
  auto ext = common::json_reader::as_string(*handler.ext_.scalar);
  if (!ext) return fail(args.invalid(kExtKey, ext.error()));
  return RecordingArguments{std::move(handler.byte_values_), std::move(*ext)};
}

}  // namespace audio
