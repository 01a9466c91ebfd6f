#include "web/percent_encode.h"

namespace zen::web::detail {

void append_utf8_percent_encoded(std::string& out, std::string_view input, EncodeSet set,
                                 bool space_as_plus) {
  // Bytes that stay as they are go out in chunks.
  std::size_t chunk = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    const bool plus = space_as_plus && byte == ' ';
    if (!plus && !in_encode_set(byte, set)) continue;
    out.append(input, chunk, i - chunk);
    if (plus) {
      out += '+';
    } else {
      append_percent_encoded_byte(out, byte);
    }
    chunk = i + 1;
  }
  out.append(input, chunk, input.size() - chunk);
}

std::string utf8_percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  append_utf8_percent_encoded(out, input, set);
  return out;
}

bool is_ascii_hex_digit(char c) {
  return hex_digit_value(c) >= 0;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding: https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_digit_value(input[i + 1]) * 16 + hex_digit_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

bool is_ascii(std::string_view input) {
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

namespace {

// The Encoding Standard's UTF-8 decoder. `emit` receives each code point, and U+FFFD with
// `error` set for each invalid sequence.
template <typename Emit>
void decode_utf8(std::string_view input, Emit&& emit) {
  std::uint32_t code_point = 0;
  int bytes_needed = 0;
  int bytes_seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  std::size_t i = 0;
  while (i < input.size()) {
    const unsigned byte = static_cast<unsigned char>(input[i]);
    if (bytes_needed == 0) {
      ++i;
      if (byte <= 0x7F) {
        emit(byte, false);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        bytes_needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        bytes_needed = 2;
        code_point = byte & 0xF;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        bytes_needed = 3;
        code_point = byte & 0x7;
      } else {
        emit(0xFFFD, true);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The byte is not consumed: it starts the next sequence.
      code_point = 0;
      bytes_needed = 0;
      bytes_seen = 0;
      lower = 0x80;
      upper = 0xBF;
      emit(0xFFFD, true);
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++bytes_seen == bytes_needed) {
      emit(code_point, false);
      code_point = 0;
      bytes_needed = 0;
      bytes_seen = 0;
    }
  }
  if (bytes_needed != 0) emit(0xFFFD, true);
}

}  // namespace

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view input) {
  if (is_ascii(input)) return true;
  bool valid = true;
  decode_utf8(input, [&valid](std::uint32_t, bool error) { valid = valid && !error; });
  return valid;
}

std::string utf8_decode_without_bom(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  decode_utf8(input, [&out](std::uint32_t cp, bool) { append_utf8(out, cp); });
  return out;
}

std::string_view as_scalar_values(std::string_view input, std::string& storage) {
  if (is_valid_utf8(input)) return input;
  storage = utf8_decode_without_bom(input);
  return storage;
}

}  // namespace zen::web::detail
