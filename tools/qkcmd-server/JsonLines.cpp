/*
 * Maps each value of a JSON text to the line it starts on by running a streaming parse rather than
 * building a document. The parser pulls characters through an iterator that counts them. At each
 * event the noter turns that shared count into a line and files it under the current JSON pointer,
 * kept as a stack of open objects and arrays. Lookups then climb from a pointer towards the root
 * until a noted one is found.
 */
#include "tools/qkcmd-server/JsonLines.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace qkserver {
namespace {

using nlohmann::json;

// Walks the text as the parser reads it, so that each event knows how far
// the parser has come.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, size_t* read) : at_(at), read_(read) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*read_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  // Points to one count outside the iterator, so that the copies the parser makes all advance the
  // same number.
  size_t* read_;
};

// Notes the line of every value and member key, by pointer.
class LineNoter : public nlohmann::json_sax<json> {
 public:
  LineNoter(const std::string& text, const size_t& read, std::map<std::string, int>* lines)
      : text_(text), read_(read), lines_(lines) {}

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    if (open_.empty()) return false;
    open_.back().key = Escape(name);
    // The member is noted here, at its key; when its value arrives with the same pointer, emplace
    // leaves this entry alone. A repeated key likewise keeps its first line.
    lines_->emplace(open_.back().pointer + "/" + open_.back().key, Here());
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Level {
    std::string pointer;
    bool array = false;
    size_t next = 0;
    std::string key;
  };

  // JSON pointer escaping: "a/b" becomes "a~1b". A raw slash would look like another level, so
  // callers must look names up in this form.
  static std::string Escape(const std::string& name) {
    std::string out;
    for (char c : name) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out += c;
      }
    }
    return out;
  }
  // The token just read ends one byte before the parser's place, which
  // may already be the byte after it.
  int Here() const { return LineAt(text_, read_ == 0 ? 0 : read_ - 1); }
  std::string Pointer() {
    if (open_.empty()) return "";
    Level& top = open_.back();
    // Taking an array index advances it, so this must run exactly once per value: the third item
    // under "/parts" gets "/parts/2".
    return top.pointer + "/" + (top.array ? std::to_string(top.next++) : top.key);
  }
  bool Value() {
    lines_->emplace(Pointer(), Here());
    return true;
  }
  bool Open(bool array) {
    std::string pointer = Pointer();
    lines_->emplace(pointer, Here());
    open_.push_back(Level{std::move(pointer), array, 0, ""});
    return true;
  }
  bool Close() {
    if (!open_.empty()) open_.pop_back();
    return true;
  }

  const std::string& text_;
  const size_t& read_;
  std::map<std::string, int>* lines_;
  std::vector<Level> open_;
};

}  // namespace

int LineAt(const std::string& text, size_t offset) {
  // An offset past the end is clamped by substr. A line break at `offset` itself is not counted,
  // as it belongs to the line it ends.
  const std::string_view before = std::string_view(text).substr(0, offset);
  return 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
}

JsonLines::JsonLines(const std::string& text) {
  size_t read = 0;
  LineNoter noter(text, read, &lines_);
  CountingIterator first(text.data(), &read), last(text.data() + text.size(), &read);
  // A failed parse may have noted values before the error, so they are dropped and LineOf answers
  // 1 for everything.
  if (!json::sax_parse(first, last, &noter)) lines_.clear();
}

int JsonLines::LineOf(std::string pointer) const {
  for (;;) {
    auto it = lines_.find(pointer);
    if (it != lines_.end()) return it->second;
    const size_t slash = pointer.rfind('/');
    if (slash == std::string::npos) return 1;
    // With no entry for "/parts/9/id", this tries "/parts/9", then "/parts", then "".
    pointer.resize(slash);
  }
}

}  // namespace qkserver
