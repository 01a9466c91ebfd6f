// Hosts of the URL Standard (https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)):
// the host parser and its IPv4, IPv6 and opaque-host parts, and their serializers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/result.h"

namespace zen::web::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Host parser: https://url.spec.whatwg.org/#concept-host-parser, returning the serialized host,
// which is what a URL record keeps. `is_opaque` is true for URLs that are not special.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// Ends-in-a-number checker: https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);

// IPv4 parser: https://url.spec.whatwg.org/#concept-ipv4-parser
Result<std::uint32_t> parse_ipv4(std::string_view input);

// IPv6 parser: https://url.spec.whatwg.org/#concept-ipv6-parser (without the brackets)
Result<Ipv6Address> parse_ipv6(std::string_view input);

// Opaque-host parser: https://url.spec.whatwg.org/#concept-opaque-host-parser
Result<std::string> parse_opaque_host(std::string_view input);

// IPv4 serializer: https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address);

// IPv6 serializer: https://url.spec.whatwg.org/#concept-ipv6-serializer (without the brackets)
std::string serialize_ipv6(const Ipv6Address& address);

// Forbidden host code points: https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(char c);
// Forbidden domain code points: https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(char c);

}  // namespace zen::web::detail
