#include "common/json.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/json_text.h"
#include "common/unicode.h"

namespace common {

namespace {

constexpr auto kReplaceInvalid = Json::error_handler_t::replace;

// Objects up to this many keys are searched for a repeated key by a plain scan of their members;
// larger ones get a hash index, so a huge object costs linear time, not quadratic.
constexpr std::size_t kScannedKeys = 32;

// The parser quotes the token it stopped in, which can be a string of many megabytes: keep its start.
std::string shortened_parse_error(std::string message) {
  constexpr std::string_view kQuoteStart = "last read: '";
  const std::size_t start = message.find(kQuoteStart);
  if (start == std::string::npos || !message.ends_with('\'')) return message;
  const std::size_t token = start + kQuoteStart.size();
  return message.substr(0, token) + excerpt(std::string_view(message).substr(token, message.size() - token - 1)) + "'";
}

// One open array or object of the tree being built.
struct OpenValue {
  Json* value;
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> key_index;  // large objects only
};

// Builds the tree from the parser's events without recursion, refusing nesting deeper than
// kMaxJsonDepth; a key given twice is refused or kept last, as asked.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  TreeBuilder(const json_text::Cursor& cursor, DuplicateKeys duplicates, DuplicateKeyIndex* recorded)
      : cursor_(cursor), duplicates_(duplicates), recorded_(recorded) {}

  bool null() override { return place(Json(nullptr)); }
  bool boolean(bool flag) override { return place(Json(flag)); }
  bool number_integer(number_integer_t number) override { return place(Json(number)); }
  bool number_unsigned(number_unsigned_t number) override { return place(Json(number)); }
  bool number_float(number_float_t number, const string_t&) override { return place(Json(number)); }
  bool string(string_t& text) override { return place(Json(std::move(text))); }
  bool binary(binary_t& bytes) override { return place(Json::binary(std::move(bytes))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    OpenValue& object = open_.back();
    auto& members = *object.value->get_ptr<Json::object_t*>();
    if (const auto existing = find_key(object, name)) {
      if (duplicates_ == DuplicateKeys::Refuse) return stop("duplicate field `" + to_valid_utf8(name) + "`");
      if (recorded_ != nullptr) (*recorded_)[&members].push_back(name);
      slot_ = &(members.begin() + static_cast<std::ptrdiff_t>(*existing))->second;
      forget_repeats_within(*slot_);
      *slot_ = Json();
      return true;
    }
    // Appended past the map's own key search: find_key has just done it.
    members.Container::emplace_back(name, Json());
    if (object.key_index) object.key_index->emplace(name, members.size() - 1);
    if (members.size() == kScannedKeys) index_keys(object);
    slot_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = shortened_parse_error(error.what());
    return false;
  }

  Json root_;
  std::string error_;

 private:
  std::optional<std::size_t> find_key(const OpenValue& object, const std::string& name) const {
    const auto& members = *object.value->get_ptr<const Json::object_t*>();
    if (object.key_index) {
      const auto found = object.key_index->find(name);
      return found == object.key_index->end() ? std::nullopt : std::optional(found->second);
    }
    const auto found =
        std::find_if(members.begin(), members.end(), [&](const auto& member) { return member.first == name; });
    if (found == members.end()) return std::nullopt;
    return static_cast<std::size_t>(found - members.begin());
  }

  // The objects inside a value about to be dropped free their addresses for the objects parsed next:
  // their noted repeats go with them, or a newcomer at the same address would inherit them.
  void forget_repeats_within(const Json& value) {
    if (recorded_ == nullptr || recorded_->empty()) return;
    std::vector<const Json*> pending = {&value};
    while (!pending.empty()) {
      const Json* current = pending.back();
      pending.pop_back();
      if (current->is_object()) recorded_->erase(current->get_ptr<const Json::object_t*>());
      if (!current->is_structured()) continue;
      for (const Json& inner : *current) pending.push_back(&inner);
    }
  }

  static void index_keys(OpenValue& object) {
    const auto& members = *object.value->get_ptr<const Json::object_t*>();
    object.key_index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    std::size_t position = 0;
    for (const auto& member : members) object.key_index->emplace(member.first, position++);
  }

  // Puts a value where the parser is: the root, the next element of an array or the value of the
  // last key read.
  Json* put(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back().value;
    if (parent.is_array()) {
      auto& elements = *parent.get_ptr<Json::array_t*>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool place(Json&& value) {
    put(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (open_.size() >= kMaxJsonDepth) {
      return stop("nested too deeply (more than " + std::to_string(kMaxJsonDepth) + " levels)" +
                  json_text::position_suffix(cursor_.text(), cursor_.consumed()));
    }
    open_.push_back({put(std::move(container)), nullptr});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  bool stop(std::string error) {
    error_ = std::move(error);
    return false;
  }

  const json_text::Cursor& cursor_;
  DuplicateKeys duplicates_;
  DuplicateKeyIndex* recorded_;
  std::vector<OpenValue> open_;
  Json* slot_ = nullptr;
};

}  // namespace

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, kReplaceInvalid); }

std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, kReplaceInvalid); }

Result<Json> parse_json(std::string_view text, DuplicateKeys duplicates, DuplicateKeyIndex* recorded) {
  json_text::Cursor cursor(text);
  TreeBuilder builder(cursor, duplicates, recorded);
  if (!Json::sax_parse(cursor.begin(), cursor.end(), &builder)) return fail(std::move(builder.error_));
  return std::move(builder.root_);
}

Result<Json> parse_json(std::string_view text) { return parse_json(text, DuplicateKeys::KeepLast, nullptr); }

Result<Json> parse_json_unique_keys(std::string_view text) { return parse_json(text, DuplicateKeys::Refuse, nullptr); }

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
    case Json::value_t::string: return "string " + dump_compact(Json(excerpt(value.get_ref<const std::string&>())));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace common
