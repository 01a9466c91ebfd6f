// The URL record of the URL Standard, and the basic URL parser with a state override.
// Url (web/url.h) is what callers use; this lower level serves algorithms that work on
// records, such as URL Pattern's component canonicalization.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zen::web {

// https://url.spec.whatwg.org/#concept-url
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized host; nullopt is the null host
  std::optional<std::uint16_t> port;
  bool opaque_path = false;       // when true, path holds exactly one element: the opaque path
  std::vector<std::string> path;  // path segments
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string serialize(bool exclude_fragment = false) const;
  std::string path_serialize() const;
};

// https://url.spec.whatwg.org/#scheme-start-state and the states after it.
enum class ParserState {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

enum class ParseOutcome { ok, failure, returned_early };

// https://url.spec.whatwg.org/#concept-basic-url-parser
// Without an override, `url` is filled from scratch. With one, `url` is modified in place,
// as the standard's setters do. `returned_early` is the standard's "return" without failure
// that leaves `url` unchanged (the scheme state's checks under an override); the "return"
// that ends a successful state-override parse gives `ok`. On `failure` under an override,
// what was set before the failure stays set (a host before an invalid port), as in the
// standard. Invalid UTF-8 in `input` is read as U+FFFD.
ParseOutcome basic_url_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                             std::optional<ParserState> state_override = std::nullopt);

// https://url.spec.whatwg.org/#set-the-username / #set-the-password
void set_the_username(UrlRecord& url, std::string_view username);
void set_the_password(UrlRecord& url, std::string_view password);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace zen::web
