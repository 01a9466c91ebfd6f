// Loading the web-platform-tests URL data (ZEN_WPT_DIR) for the conformance tests.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zen::web::testing {

// Reads ZEN_WPT_DIR/`name` as JSON. JSON text may escape lone UTF-16 surrogates, which UTF-8
// cannot hold and the JSON parser rejects; each such escape is replaced by a marker that
// has_lone_surrogate() finds, so that those cases can be skipped and the rest still run.
nlohmann::json load_wpt_json(std::string_view name);

// True when any string in `value` held a lone surrogate in the file.
bool has_lone_surrogate(const nlohmann::json& value);

// A copy of `text` in a heap block of exactly its size, so that the address sanitizer catches
// any read past its end (a std::string would leave room and a terminating NUL).
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view text);
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// The text of a case's input for failure messages: JSON-escaped, so control characters show.
std::string json_quoted(std::string_view text);

// Prints "<file>: N cases, N passed, N listed, N skipped" (and the skip reasons) at the end of a
// data-driven test.
struct CaseCounts {
  std::size_t cases = 0, passed = 0, listed = 0, skipped = 0, failed = 0;
  void print(std::string_view file) const;
};

}  // namespace zen::web::testing
