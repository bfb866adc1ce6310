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

// The parser quotes the token it stopped in, which can be a string of many megabytes, after one of
// these lead-ins: keep the token's start.
std::string shortened_parse_error(std::string message, std::string_view token) {
  const std::string shortened = excerpt(token);
  if (shortened.size() >= token.size()) return message;
  for (const std::string_view lead_in : {"last read: '", "parsing '"}) {
    const std::size_t at = message.find(lead_in);
    if (at == std::string::npos) continue;
    const std::size_t start = at + lead_in.size();
    if (std::string_view(message).substr(start).starts_with(token))
      return message.replace(start, token.size(), shortened);
  }
  return message;
}

// One open array or object of the tree being built. An object's members wait on the builder's
// member stack, not in the object: the object's own pairs have a const key, so its vector copies
// them, subtree and all, each time it grows. They move into the object, sized once, when it closes.
struct OpenValue {
  bool is_object;
  Json array;                        // an open array's elements so far
  std::size_t first = 0;             // an open object's first member on the member stack
  std::size_t slot = 0;              // the member whose value comes next
  std::vector<std::string> repeats;  // keys given again, when they are noted
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> key_index;  // large objects only
};

// Builds the tree from the parser's events without recursion, refusing nesting deeper than
// kMaxJsonDepth; a key given twice is refused or kept last, as asked. Every value is moved into its
// parent once, when it is complete, and never copied.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  TreeBuilder(const json_text::Cursor& cursor, DuplicateKeys duplicates, DuplicateKeyIndex* recorded)
      : cursor_(cursor), duplicates_(duplicates), recorded_(recorded) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool flag) override { return put(Json(flag)); }
  bool number_integer(number_integer_t number) override { return put(Json(number)); }
  bool number_unsigned(number_unsigned_t number) override { return put(Json(number)); }
  bool number_float(number_float_t number, const string_t&) override { return put(Json(number)); }
  bool string(string_t& text) override { return put(Json(std::move(text))); }
  bool binary(binary_t& bytes) override { return put(Json::binary(std::move(bytes))); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    OpenValue& object = open_.back();
    if (const auto existing = find_key(object, name)) {
      if (duplicates_ == DuplicateKeys::Refuse) {
        return stop("duplicate field `" + excerpt(to_valid_utf8(name)) + "`" +
                    json_text::position_suffix(cursor_.text(), cursor_.consumed()));
      }
      if (recorded_ != nullptr) object.repeats.push_back(name);
      object.slot = object.first + *existing;
      Json& replaced = members_[object.slot].second;
      forget_repeats_within(replaced);
      replaced = Json();
      return true;
    }
    const std::size_t position = members_.size() - object.first;
    if (object.key_index) object.key_index->emplace(name, position);
    members_.emplace_back(std::move(name), Json());
    object.slot = members_.size() - 1;
    if (position + 1 == kScannedKeys) index_keys(object);
    return true;
  }

  bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& error) override {
    error_ = shortened_parse_error(error.what(), token);
    // Only the parser's syntax errors say where they are (a number out of range does not).
    if (dynamic_cast<const nlohmann::detail::parse_error*>(&error) == nullptr) {
      error_ += json_text::position_suffix(cursor_.text(), cursor_.consumed());
    }
    return false;
  }

  Json root_;
  std::string error_;

 private:
  // Where `name` stands among the open object's members, counted from its first.
  std::optional<std::size_t> find_key(const OpenValue& object, const std::string& name) const {
    if (object.key_index) {
      const auto found = object.key_index->find(name);
      return found == object.key_index->end() ? std::nullopt : std::optional(found->second);
    }
    for (std::size_t at = object.first; at < members_.size(); ++at) {
      if (members_[at].first == name) return at - object.first;
    }
    return std::nullopt;
  }

  void index_keys(OpenValue& object) const {
    object.key_index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    for (std::size_t at = object.first; at < members_.size(); ++at)
      object.key_index->emplace(members_[at].first, at - object.first);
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

  // Puts a complete value where the parser is: the root, the next element of an array or the value
  // of the last key read.
  bool put(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (OpenValue& parent = open_.back(); parent.is_object) {
      members_[parent.slot].second = std::move(value);
    } else {
      parent.array.get_ref<Json::array_t&>().push_back(std::move(value));
    }
    return true;
  }

  bool open(bool is_object) {
    if (open_.size() >= kMaxJsonDepth) {
      return stop("nested too deeply (more than " + std::to_string(kMaxJsonDepth) + " levels)" +
                  json_text::position_suffix(cursor_.text(), cursor_.consumed()));
    }
    open_.push_back({is_object, is_object ? Json() : Json::array(), members_.size()});
    return true;
  }

  bool close() {
    OpenValue closing = std::move(open_.back());
    open_.pop_back();
    return put(closing.is_object ? finish_object(closing) : std::move(closing.array));
  }

  // Moves the object's members off the member stack into the object. Its map lives on the heap and
  // keeps its address through every later move, so its repeats can be noted by that address.
  Json finish_object(OpenValue& closing) {
    Json object(Json::value_t::object);
    auto& members = *object.get_ptr<Json::object_t*>();
    members.reserve(members_.size() - closing.first);
    for (std::size_t at = closing.first; at < members_.size(); ++at) {
      // Appended past the map's own key search: every key is known to be new.
      members.Container::emplace_back(std::move(members_[at].first), std::move(members_[at].second));
    }
    members_.resize(closing.first);
    if (recorded_ != nullptr && !closing.repeats.empty()) (*recorded_)[&members] = std::move(closing.repeats);
    return object;
  }

  bool stop(std::string error) {
    error_ = std::move(error);
    return false;
  }

  const json_text::Cursor& cursor_;
  DuplicateKeys duplicates_;
  DuplicateKeyIndex* recorded_;
  std::vector<OpenValue> open_;
  // The members of every open object, innermost last; pairs with a mutable key move when it grows.
  std::vector<std::pair<std::string, Json>> members_;
};

// The parser takes a NUL byte for the end of the text, so a value followed by one and then anything
// at all would pass as complete.
Status check_ended_at_text_end(const json_text::Cursor& cursor) {
  const std::size_t read = cursor.consumed();
  if (read == 0 || cursor.text()[read - 1] != '\0') return {};
  return fail("unexpected NUL byte after the value" + json_text::position_suffix(cursor.text(), read));
}

}  // namespace

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, kReplaceInvalid); }

std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, kReplaceInvalid); }

Result<Json> parse_json(std::string_view text, DuplicateKeys duplicates, DuplicateKeyIndex* recorded) {
  json_text::Cursor cursor(text);
  TreeBuilder builder(cursor, duplicates, recorded);
  if (!Json::sax_parse(cursor.begin(), cursor.end(), &builder)) return fail(std::move(builder.error_));
  MU_CHECK(check_ended_at_text_end(cursor));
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
