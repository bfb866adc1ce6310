#pragma once
// Where the JSON parser is in its text: a cursor that counts the bytes it has handed out, and the
// " at line L, column C" suffix of every reader message that points into the text.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace common::json_text {

class Cursor {
 public:
  // Hands the parser one byte at a time and notes how far it has got.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator(const char* at, const char** reached) : at_(at), reached_(reached) {}
    reference operator*() const { return *at_; }
    Iterator& operator++() {
      *reached_ = ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const char* at_;
    const char** reached_;
  };

  explicit Cursor(std::string_view text) : text_(text), reached_(text.data()) {}
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  Iterator begin() const { return {text_.data(), &reached_}; }
  Iterator end() const { return {text_.data() + text_.size(), &reached_}; }
  std::string_view text() const { return text_; }
  // Bytes the parser has read so far (for a number, one byte of look-ahead included).
  std::size_t consumed() const { return static_cast<std::size_t>(reached_ - text_.data()); }

 private:
  std::string_view text_;
  mutable const char* reached_;
};

// " at line L, column C" for the byte just before `offset`, the last one the reader took; lines and
// columns count from 1, columns in bytes.
std::string position_suffix(std::string_view text, std::size_t offset);

}  // namespace common::json_text
