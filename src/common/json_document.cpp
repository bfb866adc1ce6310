/*
 * Reads typed fields from a parsed JSON object and adds to a failed read's message its position in
 * the text. Parsing gives a tree and a list of repeated keys but no offsets. When a read fails,
 * the chain of Links is turned into a path from the root, and Locator parses the text a second
 * time, stopping at that path. Successful reads therefore pay nothing for positions.
 */
#include "common/json_document.h"

#include <algorithm>

#include "common/json_reader.h"
#include "common/json_text.h"

namespace common {

namespace {

// Only the half that is_index selects is compared, so index 0 never equals the key "0".
bool same_step(const JsonStep& a, const JsonStep& b) {
  return a.is_index == b.is_index && (a.is_index ? a.index == b.index : a.key == b.key);
}

// Looser than JSON's number syntax, which is enough: it only has to tell a number's last byte from
// the delimiter after it.
bool is_number_byte(char byte) {
  return (byte >= '0' && byte <= '9') || byte == '-' || byte == '+' || byte == '.' || byte == 'e' || byte == 'E';
}

// Walks the text again, without building anything, to the place a failed read points at.
class Locator : public nlohmann::json_sax<Json> {
 public:
  // The cursor must be the one that feeds the parse, since offsets are taken from how far it has
  // been read.
  Locator(const json_text::Cursor& cursor, const std::vector<JsonStep>& target, JsonPlace place)
      : cursor_(cursor), target_(target), place_(place) {}

  bool null() override { return scalar(false); }
  bool boolean(bool) override { return scalar(false); }
  bool number_integer(number_integer_t) override { return scalar(true); }
  bool number_unsigned(number_unsigned_t) override { return scalar(true); }
  bool number_float(number_float_t, const string_t&) override { return scalar(true); }
  bool string(string_t&) override { return scalar(false); }
  bool binary(binary_t&) override { return scalar(false); }
  bool start_object(std::size_t) override { return enter(false); }
  bool start_array(std::size_t) override { return enter(true); }
  bool end_object() override { return leave(); }
  bool end_array() override { return leave(); }

  bool key(string_t& name) override {
    Frame& object = frames_.back();
    object.key = name;
    // The increment comes last, so only matching keys directly inside the target's parent object
    // are counted. For {"a":1,"a":2} and the path a, the second key stops the parse at offset 10,
    // just past its closing quote.
    if (place_ == JsonPlace::RepeatedKey && object.on_path && depth() + 1 == target_.size() &&
        name == target_.back().key && ++seen_ == 2) {
      return found(cursor_.consumed());
    }
    return true;
  }

  // Leaves offset_ empty, and position() then falls back to the end of the text.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::optional<std::size_t> offset_;

 private:
  struct Frame {
    bool is_array;
    bool on_path;  // every step to here is the target's
    std::size_t next_index = 0;
    std::string key;
  };

  // Steps from the root to the innermost open value.
  std::size_t depth() const { return frames_.size() - 1; }

  // Whether the value starting now, one step inside the innermost open value, lies on the target.
  bool next_on_path() {
    // The root value has no step of its own and is on every path.
    if (frames_.empty()) return true;
    Frame& parent = frames_.back();
    // Taking an array step advances its counter, on the path or off it, so this must run exactly
    // once for each value. For the path users, 1, name, the array's second element is checked at
    // depth 1 against index 1.
    const JsonStep step = parent.is_array ? JsonStep{{}, parent.next_index++, true} : JsonStep{parent.key};
    return parent.on_path && depth() < target_.size() && same_step(step, target_[depth()]);
  }

  bool scalar(bool number) {
    // Comes before the early return because it also counts array elements; skipping it would shift
    // the index of every later one.
    const bool on_path = next_on_path();
    // A scalar gets no frame, so one that lies n steps deep has n frames open around it.
    if (place_ != JsonPlace::ValueEnd || !on_path || frames_.size() != target_.size()) return true;
    // In {"a":12} the parser has read 8 bytes when it reports 12, the last being the brace, so the
    // end becomes 7. When the text is just 12, the last byte is a digit and nothing is taken off.
    std::size_t end = cursor_.consumed();
    // The parser reads one byte past a number before it knows the number has ended.
    if (number && end > 0 && !is_number_byte(cursor_.text()[end - 1])) --end;
    return found(end);
  }

  bool enter(bool is_array) {
    const bool on_path = next_on_path();
    frames_.push_back({is_array, on_path});
    return true;
  }

  bool leave() {
    // The closing value's own frame is still on the stack, hence depth() here where scalar()
    // compares the frame count. An object or array is thus located just past its closing bracket.
    if (place_ == JsonPlace::ValueEnd && frames_.back().on_path && depth() == target_.size()) {
      return found(cursor_.consumed());
    }
    frames_.pop_back();
    return true;
  }

  // Returning false ends the parse early, which is why position() ignores the result of sax_parse.
  bool found(std::size_t offset) {
    offset_ = offset;
    return false;
  }

  const json_text::Cursor& cursor_;
  const std::vector<JsonStep>& target_;
  JsonPlace place_;
  std::vector<Frame> frames_;
  int seen_ = 0;
};

}  // namespace

Result<JsonDocument> JsonDocument::parse(std::string_view text) {
  DuplicateKeyIndex duplicates;
  // Repeats are noted rather than refused, so a repeated key is an error only once lookup() is
  // asked for it.
  MU_TRY(Json root, parse_json(text, DuplicateKeys::KeepLast, &duplicates));
  // Moved, because the index is keyed by the addresses of the tree's member maps, which a copy
  // would not share.
  return JsonDocument(text, std::move(root), std::move(duplicates));
}

bool JsonDocument::repeats(const Json& object, std::string_view key) const {
  if (duplicates_.empty()) return false;
  const auto found = duplicates_.find(object.get_ptr<const Json::object_t*>());
  return found != duplicates_.end() &&
         std::find(found->second.begin(), found->second.end(), key) != found->second.end();
}

std::string JsonDocument::position(const std::vector<JsonStep>& path, JsonPlace place) const {
  json_text::Cursor cursor(text_);
  Locator locator(cursor, path, place);
  Json::sax_parse(cursor.begin(), cursor.end(), &locator);
  return json_text::position_suffix(text_, locator.offset_.value_or(text_.size()));
}

Result<JsonRecord> JsonRecord::root(const JsonDocument& document, std::string_view expected) {
  const Link root{nullptr, {}};
  JsonRecord record(document, document.root(), root);
  // Checked after the record is built, since type_error is one of its members and needs the
  // document for the position.
  if (!document.root().is_object()) return fail(record.type_error(document.root(), expected, root));
  return record;
}

std::string JsonRecord::located(std::string cause, const Link& link, JsonPlace place) const {
  std::vector<JsonStep> path;
  // Links run from the innermost value outwards and end at the root's, which has no parent and
  // adds no step. Locator wants the root's step first, hence the reversal.
  for (const Link* at = &link; at->parent != nullptr; at = at->parent) path.push_back(at->step);
  std::reverse(path.begin(), path.end());
  return cause + document_->position(path, place);
}

std::string JsonRecord::type_error(const Json& value, std::string_view expected, const Link& link) const {
  return located("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected), link,
                 JsonPlace::ValueEnd);
}

// An absent key is a success holding a null pointer, distinct from a pointer to a JSON null; only
// a repeated key is an error.
Result<const Json*> JsonRecord::lookup(std::string_view key) const {
  if (document_->repeats(*object_, key)) {
    return fail(located("duplicate field `" + std::string(key) + "`", {&link_, {key}}, JsonPlace::RepeatedKey));
  }
  const auto found = object_->find(key);
  return found == object_->end() ? nullptr : &*found;
}

Result<const Json*> JsonRecord::required(std::string_view key) const {
  MU_TRY(const Json* value, lookup(key));
  // A missing field has no place of its own, so the error points at the end of the object that
  // lacks it.
  if (value == nullptr) return fail(located("missing field `" + std::string(key) + "`", link_, JsonPlace::ValueEnd));
  return value;
}

// The reader knows only the value, so its bare message gets the position here, at the end of that
// value.
template <class T>
Result<T> JsonRecord::read_value(std::string_view key, const Json& value, Result<T> (*read)(const Json&)) const {
  auto result = read(value);
  if (!result) return fail(located(result.error(), {&link_, {key}}, JsonPlace::ValueEnd));
  return result;
}

Result<std::string> JsonRecord::string(std::string_view key) const {
  MU_TRY(const Json* value, required(key));
  return read_value(key, *value, json_reader::as_string);
}

Result<std::int64_t> JsonRecord::i64(std::string_view key) const {
  MU_TRY(const Json* value, required(key));
  return read_value(key, *value, json_reader::as_i64);
}

Result<std::uint32_t> JsonRecord::u32(std::string_view key) const {
  MU_TRY(const Json* value, required(key));
  return read_value(key, *value, json_reader::as_u32);
}

// Only an absent key gives nullopt; a JSON null still goes to as_string, unlike in
// optional_string.
Result<std::optional<std::string>> JsonRecord::string_if_present(std::string_view key) const {
  MU_TRY(const Json* value, lookup(key));
  if (value == nullptr) return std::nullopt;
  return read_value(key, *value, json_reader::as_string);
}

// Absent and null both give nullopt, but a repeated key is still refused, even if its last value
// is null.
Result<std::optional<std::string>> JsonRecord::optional_string(std::string_view key) const {
  MU_TRY(const Json* value, lookup(key));
  if (value == nullptr || value->is_null()) return std::nullopt;
  return read_value(key, *value, json_reader::as_string);
}

Result<std::optional<std::int64_t>> JsonRecord::optional_i64(std::string_view key) const {
  MU_TRY(const Json* value, lookup(key));
  if (value == nullptr || value->is_null()) return std::nullopt;
  return read_value(key, *value, json_reader::as_i64);
}

}  // namespace common
