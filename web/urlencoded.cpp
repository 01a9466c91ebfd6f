#include "web/urlencoded.h"

#include "web/percent_encode.h"

namespace zen::web {

namespace {

// "+" is a space, then escapes are decoded, then the bytes are read as UTF-8 with U+FFFD for
// what is not.
std::string decode_form_component(std::string_view bytes) {
  std::string with_spaces(bytes);
  for (char& c : with_spaces) {
    if (c == '+') c = ' ';
  }
  return detail::utf8_decode_without_bom(detail::percent_decode(with_spaces));
}

}  // namespace

// The application/x-www-form-urlencoded parser:
// https://url.spec.whatwg.org/#concept-urlencoded-parser
NameValueList urlencoded_parse(std::string_view input) {
  NameValueList output;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view bytes = input.substr(start, end - start);
    start = end + 1;
    if (bytes.empty()) continue;
    const std::size_t equals = bytes.find('=');
    const std::string_view name = bytes.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : bytes.substr(equals + 1);
    output.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return output;
}

// One name or value of https://url.spec.whatwg.org/#concept-urlencoded-serializer (UTF-8).
std::string urlencoded_serialize_byte_string(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  detail::append_utf8_percent_encoded(out, bytes, detail::EncodeSet::form_urlencoded, true);
  return out;
}

// The application/x-www-form-urlencoded serializer:
// https://url.spec.whatwg.org/#concept-urlencoded-serializer
std::string urlencoded_serialize(const NameValueList& list) {
  std::string output;
  for (const auto& [name, value] : list) {
    if (!output.empty()) output += '&';
    detail::append_utf8_percent_encoded(output, name, detail::EncodeSet::form_urlencoded, true);
    output += '=';
    detail::append_utf8_percent_encoded(output, value, detail::EncodeSet::form_urlencoded, true);
  }
  return output;
}

}  // namespace zen::web
