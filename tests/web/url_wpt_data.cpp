#include "tests/web/url_wpt_data.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace zen::web::testing {

namespace {

// A NUL followed by this text cannot occur in the data; it stands for one lone surrogate.
constexpr std::string_view kLoneSurrogateMarker = "\\u0000<lone surrogate>";
constexpr std::string_view kLoneSurrogateDecoded = std::string_view("\0<lone surrogate>", 17);

int hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(int v) {
  return v >= 0xD800 && v <= 0xDBFF;
}
bool is_low_surrogate(int v) {
  return v >= 0xDC00 && v <= 0xDFFF;
}

// Rewrites the \uXXXX escapes of lone surrogates inside JSON strings; paired surrogates and
// everything else are copied unchanged.
std::string mark_lone_surrogates(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool in_string = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (!in_string) {
      out += c;
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      out += c;
      in_string = false;
      continue;
    }
    if (c != '\\' || i + 1 >= raw.size()) {
      out += c;
      continue;
    }
    if (raw[i + 1] != 'u') {
      // Any other escape is two characters; copying both keeps "\\" from starting another.
      out.append(raw.substr(i, 2));
      ++i;
      continue;
    }
    const int unit = hex4(raw, i + 2);
    if (is_high_surrogate(unit) && raw.substr(i + 6, 2) == "\\u" &&
        is_low_surrogate(hex4(raw, i + 8))) {
      out.append(raw.substr(i, 12));
      i += 11;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      out += kLoneSurrogateMarker;
      i += 5;
    } else {
      out.append(raw.substr(i, 6));
      i += 5;
    }
  }
  return out;
}

}  // namespace

nlohmann::json load_wpt_json(std::string_view name) {
  const std::string path = std::string(ZEN_WPT_DIR) + "/" + std::string(name);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream raw;
  raw << file.rdbuf();
  return nlohmann::json::parse(mark_lone_surrogates(raw.str()));
}

bool has_lone_surrogate(const nlohmann::json& value) {
  if (value.is_string()) {
    return value.get_ref<const std::string&>().find(kLoneSurrogateDecoded) != std::string::npos;
  }
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value) {
      if (has_lone_surrogate(item)) return true;
    }
  }
  return false;
}

ExactBuffer::ExactBuffer(std::string_view text) : data_(new char[text.size()]), size_(text.size()) {
  if (size_ != 0) std::memcpy(data_.get(), text.data(), size_);
}

std::string json_quoted(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void CaseCounts::print(std::string_view file) const {
  std::cout << file << ": " << cases << " cases, " << passed << " passed, " << listed
            << " listed as known exceptions, " << skipped
            << " skipped (not representable in UTF-8), " << failed << " failed\n";
}

}  // namespace zen::web::testing
