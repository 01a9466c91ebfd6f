#include "web/host.h"

#include <optional>
#include <vector>

#include "web/percent_encode.h"
#include "web/url.h"

namespace zen::web::detail {

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Splits on '.' keeping empty items, as the standard's strict split does.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

struct Ipv4Number {
  // Values past 2^32 are clamped: every such value makes the address invalid anyway.
  std::uint64_t value = 0;
  bool non_decimal = false;
};

constexpr std::uint64_t kIpv4Clamp = std::uint64_t{1} << 40;

// IPv4 number parser: https://url.spec.whatwg.org/#ipv4-number-parser
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  Ipv4Number result;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    result.non_decimal = true;
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    result.non_decimal = true;
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return result;
  for (char c : input) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    result.value = result.value * radix + static_cast<unsigned>(digit);
    if (result.value > kIpv4Clamp) result.value = kIpv4Clamp;
  }
  return result;
}

// Finding the IPv6 compressed piece index:
// https://url.spec.whatwg.org/#concept-ipv6-compressed-piece-index
std::optional<std::size_t> compressed_piece_index(const Ipv6Address& address) {
  std::optional<std::size_t> longest_index;
  std::size_t longest_size = 1;
  std::optional<std::size_t> found_index;
  std::size_t found_size = 0;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (address[i] != 0) {
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index.reset();
      found_size = 0;
    } else {
      if (!found_index) found_index = i;
      ++found_size;
    }
  }
  if (found_size > longest_size) return found_index;
  return longest_index;
}

// The IPv4 tail of an IPv6 address ("::ffff:1.2.3.4"), parsed into pieces from `piece_index`.
// `pointer` is at the first digit of the tail.
Result<void> parse_ipv4_in_ipv6(std::string_view input, std::size_t& pointer, Ipv6Address& address,
                                std::size_t& piece_index) {
  if (piece_index > 6) return Error{"IPv6 address has too many pieces before its IPv4 part"};
  int numbers_seen = 0;
  while (pointer < input.size()) {
    std::optional<unsigned> ipv4_piece;
    if (numbers_seen > 0) {
      if (input[pointer] == '.' && numbers_seen < 4) {
        ++pointer;
      } else {
        return Error{"invalid IPv4 part in IPv6 address"};
      }
    }
    if (pointer >= input.size() || !is_ascii_digit(input[pointer])) {
      return Error{"invalid IPv4 part in IPv6 address"};
    }
    while (pointer < input.size() && is_ascii_digit(input[pointer])) {
      const unsigned number = static_cast<unsigned>(input[pointer] - '0');
      if (!ipv4_piece) {
        ipv4_piece = number;
      } else if (*ipv4_piece == 0) {
        return Error{"IPv4 part in IPv6 address has a leading zero"};
      } else {
        ipv4_piece = *ipv4_piece * 10 + number;
      }
      if (*ipv4_piece > 255) return Error{"IPv4 part in IPv6 address is out of range"};
      ++pointer;
    }
    address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
  }
  if (numbers_seen != 4) return Error{"IPv4 part in IPv6 address has too few parts"};
  return {};
}

}  // namespace

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// Host parser: https://url.spec.whatwg.org/#concept-host-parser
Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return Error{"unclosed IPv6 address"};
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return address.error();
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return Error{"empty host"};

  // Most hosts hold no escapes and are valid UTF-8: decoding would give them back unchanged.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos || !is_valid_utf8(input)) {
    decoded = utf8_decode_without_bom(percent_decode(input));
    domain = decoded;
  }
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return ascii_domain;
  if (ends_in_a_number(*ascii_domain)) {
    auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return ipv4.error();
    return serialize_ipv4(*ipv4);
  }
  return ascii_domain;
}

// Ends-in-a-number checker: https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last)
    all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

// IPv4 parser: https://url.spec.whatwg.org/#concept-ipv4-parser
Result<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Error{"IPv4 address has more than four parts"};
  std::vector<std::uint64_t> numbers;
  numbers.reserve(parts.size());
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return Error{"IPv4 address has a non-numeric part"};
    numbers.push_back(number->value);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Error{"IPv4 address part is out of range"};
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return Error{"IPv4 address is out of range"};
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// IPv6 parser: https://url.spec.whatwg.org/#concept-ipv6-parser
Result<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto eof = [&] { return pointer >= input.size(); };

  if (at(pointer) == ':' && !eof()) {
    if (at(pointer + 1) != ':' || pointer + 1 >= input.size()) {
      return Error{"IPv6 address starts with a single colon"};
    }
    pointer += 2;
    compress = ++piece_index;
  }
  while (!eof()) {
    if (piece_index == 8) return Error{"IPv6 address has too many pieces"};
    if (input[pointer] == ':') {
      if (compress) return Error{"IPv6 address is compressed more than once"};
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof() && is_ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (!eof() && input[pointer] == '.') {
      if (length == 0) return Error{"invalid IPv4 part in IPv6 address"};
      pointer -= length;
      auto tail = parse_ipv4_in_ipv6(input, pointer, address, piece_index);
      if (!tail) return tail.error();
      break;
    }
    if (!eof() && input[pointer] == ':') {
      ++pointer;
      if (eof()) return Error{"IPv6 address ends with a colon"};
    } else if (!eof()) {
      return Error{"invalid code point in IPv6 address"};
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return Error{"IPv6 address has too few pieces"};
  }
  return address;
}

// Opaque-host parser: https://url.spec.whatwg.org/#concept-opaque-host-parser
Result<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return Error{"forbidden code point in host"};
  }
  return utf8_percent_encode(input, EncodeSet::c0_control);
}

// IPv4 serializer: https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// IPv6 serializer: https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6Address& address) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(39);
  const std::optional<std::size_t> compress = compressed_piece_index(address);
  bool ignore0 = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // Shortest lower-case hex form of the piece.
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (address[i] >> shift) & 0xF;
      if (nibble != 0 || started || shift == 0) {
        out += kHex[nibble];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace zen::web::detail
