// Percent-encoding, percent-decoding and the UTF-8 helpers that the URL parser and the
// urlencoded format share (https://url.spec.whatwg.org/#percent-encoded-bytes).
//
// Strings are UTF-8 byte strings. Encoding works byte by byte: the UTF-8 bytes of a code point
// above U+007E are in every encode set, so encoding each byte gives the same result as encoding
// the code point.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zen::web::detail {

// One bit per percent-encode set; the table below says which sets hold each byte.
enum class EncodeSet : std::uint8_t {
  c0_control = 1 << 0,
  fragment = 1 << 1,
  query = 1 << 2,
  special_query = 1 << 3,
  path = 1 << 4,
  userinfo = 1 << 5,
  component = 1 << 6,
  form_urlencoded = 1 << 7,
};

namespace encode_table {

constexpr std::uint8_t bit(EncodeSet set) {
  return static_cast<std::uint8_t>(set);
}

constexpr bool is_c0_control_set(unsigned b) {
  return b < 0x20 || b > 0x7E;
}

// Fragment percent-encode set: https://url.spec.whatwg.org/#fragment-percent-encode-set
constexpr bool is_fragment_set(unsigned b) {
  return is_c0_control_set(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}

// Query percent-encode set: https://url.spec.whatwg.org/#query-percent-encode-set
constexpr bool is_query_set(unsigned b) {
  return is_c0_control_set(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

// Special query percent-encode set: https://url.spec.whatwg.org/#special-query-percent-encode-set
constexpr bool is_special_query_set(unsigned b) {
  return is_query_set(b) || b == '\'';
}

// Path percent-encode set: https://url.spec.whatwg.org/#path-percent-encode-set
constexpr bool is_path_set(unsigned b) {
  return is_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}

// Userinfo percent-encode set: https://url.spec.whatwg.org/#userinfo-percent-encode-set
constexpr bool is_userinfo_set(unsigned b) {
  return is_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= '^') || b == '|';
}

// Component percent-encode set: https://url.spec.whatwg.org/#component-percent-encode-set
constexpr bool is_component_set(unsigned b) {
  return is_userinfo_set(b) || (b >= '$' && b <= '&') || b == '+' || b == ',';
}

// The application/x-www-form-urlencoded percent-encode set:
// https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
constexpr bool is_form_set(unsigned b) {
  return is_component_set(b) || b == '!' || (b >= '\'' && b <= ')') || b == '~';
}

constexpr std::array<std::uint8_t, 256> make() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint8_t v = 0;
    if (is_c0_control_set(b)) v |= bit(EncodeSet::c0_control);
    if (is_fragment_set(b)) v |= bit(EncodeSet::fragment);
    if (is_query_set(b)) v |= bit(EncodeSet::query);
    if (is_special_query_set(b)) v |= bit(EncodeSet::special_query);
    if (is_path_set(b)) v |= bit(EncodeSet::path);
    if (is_userinfo_set(b)) v |= bit(EncodeSet::userinfo);
    if (is_component_set(b)) v |= bit(EncodeSet::component);
    if (is_form_set(b)) v |= bit(EncodeSet::form_urlencoded);
    table[b] = v;
  }
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kTable = make();

}  // namespace encode_table

inline bool in_encode_set(unsigned char byte, EncodeSet set) {
  return (encode_table::kTable[byte] & encode_table::bit(set)) != 0;
}

// Percent-encoding a byte: https://url.spec.whatwg.org/#percent-encode
inline void append_percent_encoded_byte(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// One byte of https://url.spec.whatwg.org/#string-percent-encode-after-encoding (UTF-8).
inline void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (in_encode_set(byte, set)) {
    append_percent_encoded_byte(out, byte);
  } else {
    out += static_cast<char>(byte);
  }
}

// UTF-8 percent-encoding a string: https://url.spec.whatwg.org/#string-utf-8-percent-encode,
// appending to `out`. With `space_as_plus` a space becomes "+" (the urlencoded serializer).
void append_utf8_percent_encoded(std::string& out, std::string_view input, EncodeSet set,
                                 bool space_as_plus = false);

std::string utf8_percent_encode(std::string_view input, EncodeSet set);

// Percent-decoding: https://url.spec.whatwg.org/#percent-decode (bytes in, bytes out).
std::string percent_decode(std::string_view input);

bool is_ascii_hex_digit(char c);
int hex_digit_value(char c);  // -1 when `c` is no hex digit

bool is_ascii(std::string_view input);
bool is_valid_utf8(std::string_view input);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom, back to UTF-8: every maximal
// invalid subsequence becomes U+FFFD, exactly as the Encoding Standard's decoder does.
std::string utf8_decode_without_bom(std::string_view input);

// Appends a code point's UTF-8 encoding.
void append_utf8(std::string& out, std::uint32_t code_point);

// `input` itself when it is valid UTF-8, else its decoding kept in `storage`.
std::string_view as_scalar_values(std::string_view input, std::string& storage);

}  // namespace zen::web::detail
