#pragma once
// Records read out of a JSON document from outside (a bundle's manifest, a helper's reply), field
// by field, the way every such document is read here:
//   - keys are matched exactly; a key the reader does not ask for is skipped together with its
//     value, whatever that value holds (a key given twice in there too);
//   - a key the reader asks for must be there (unless optional) and given once ("missing field
//     `k`", "duplicate field `k`");
//   - every value is checked against its type ("invalid type: ..., expected ...");
//   - each such message ends with the place where reading stopped, " at line L, column C".
// The places are looked up in the text again only when a read fails, so a good document costs no
// more than its parse.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace common {

// One step from a value into it: a key of an object or an index of an array.
struct JsonStep {
  std::string_view key;
  std::size_t index = 0;
  bool is_index = false;
};

// What a position points at: the end of the value at a path (for an array or object, its closing
// bracket), or the second occurrence of the path's last key in its object.
enum class JsonPlace { ValueEnd, RepeatedKey };

class JsonDocument {
 public:
  // The text must outlive the document.
  static Result<JsonDocument> parse(std::string_view text);

  // Moved only: the repeats are noted by the address of each object's members, which a copy of the
  // tree would not keep.
  JsonDocument(JsonDocument&&) = default;
  JsonDocument& operator=(JsonDocument&&) = default;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  const Json& root() const { return root_; }
  // True when `object`, a value of this document, names `key` more than once.
  bool repeats(const Json& object, std::string_view key) const;
  // " at line L, column C" for the place named.
  std::string position(const std::vector<JsonStep>& path, JsonPlace place) const;

 private:
  JsonDocument(std::string_view text, Json root, DuplicateKeyIndex duplicates)
      : text_(text), root_(std::move(root)), duplicates_(std::move(duplicates)) {}

  std::string_view text_;
  Json root_;
  DuplicateKeyIndex duplicates_;
};

// One object of a JsonDocument. Nested objects and arrays are read through callbacks, which get
// the inner record while this one is alive, so each record knows its path for the positions.
class JsonRecord {
 public:
  // The document's root, which must be an object ("invalid type: ..., expected `expected`").
  static Result<JsonRecord> root(const JsonDocument& document, std::string_view expected);

  Result<std::string> string(std::string_view key) const;
  Result<std::int64_t> i64(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  // Absent reads as none; a present value, null too, must be a string.
  Result<std::optional<std::string>> string_if_present(std::string_view key) const;
  // Absent and null read alike.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const;

  // The object under `key`, read by `read(const JsonRecord&)`.
  template <class Read>
  auto record(std::string_view key, std::string_view expected, Read read) const
      -> decltype(read(std::declval<const JsonRecord&>())) {
    MU_TRY(const Json* value, required(key));
    const Link link{&link_, {key}};
    if (!value->is_object()) return fail(type_error(*value, expected, link));
    return read(JsonRecord(*document_, *value, link));
  }

  // Each object of the array under `key`, read by `read_one(const JsonRecord&)` into a T.
  template <class T, class ReadOne>
  Result<std::vector<T>> list(std::string_view key, std::string_view expected_element, ReadOne read_one) const {
    MU_TRY(const Json* value, required(key));
    const Link array{&link_, {key}};
    if (!value->is_array()) return fail(type_error(*value, "a sequence", array));
    std::vector<T> items;
    items.reserve(value->size());
    std::size_t index = 0;
    for (const Json& element : *value) {
      const Link link{&array, {{}, index++, true}};
      if (!element.is_object()) return fail(type_error(element, expected_element, link));
      MU_TRY(T item, read_one(JsonRecord(*document_, element, link)));
      items.push_back(std::move(item));
    }
    return items;
  }

 private:
  // The path from the root to a value, as a chain of steps up to the root.
  struct Link {
    const Link* parent;
    JsonStep step;
  };

  JsonRecord(const JsonDocument& document, const Json& object, Link link)
      : document_(&document), object_(&object), link_(link) {}

  // The value under `key`: a null pointer when absent; an error when the key is given twice.
  Result<const Json*> lookup(std::string_view key) const;
  Result<const Json*> required(std::string_view key) const;
  // Reads the value under `key` with `read`, adding the position to its error.
  template <class T>
  Result<T> read_value(std::string_view key, const Json& value, Result<T> (*read)(const Json&)) const;
  std::string type_error(const Json& value, std::string_view expected, const Link& link) const;
  std::string located(std::string cause, const Link& link, JsonPlace place) const;

  const JsonDocument* document_;
  const Json* object_;
  Link link_;
};

}  // namespace common
