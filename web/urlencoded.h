// application/x-www-form-urlencoded
// (https://url.spec.whatwg.org/#application/x-www-form-urlencoded)
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zen::web {

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// The parser: "+" is a space, percent-escapes are decoded, invalid UTF-8 becomes U+FFFD.
NameValueList urlencoded_parse(std::string_view input);

// The serializer (UTF-8): ASCII alphanumerics and *-._ stay, space becomes "+", every other
// byte an upper-case percent-escape.
std::string urlencoded_serialize(const NameValueList& list);
std::string urlencoded_serialize_byte_string(std::string_view bytes);

}  // namespace zen::web
