// WHATWG URL Standard (https://url.spec.whatwg.org/): the parsed URL and its components.
//
// `Url` is an immutable value: one string holding the serialization plus the offsets of
// its components, so a parsed URL costs one allocation. Parsing never throws; invalid
// input gives an Error. Thread-safe: no global state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/result.h"

namespace zen::web {

struct UrlRecord;
enum class ParserState;

class Url {
 public:
  // The basic URL parser without a state override, with an optional base URL.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static Result<Url> parse(std::string_view input, std::string_view base);
  static bool can_parse(std::string_view input, const Url* base = nullptr);

  // The URL serializer (with fragment).
  const std::string& href() const { return href_; }
  // ASCII serialization of the URL's origin; "null" for an opaque origin.
  std::string origin() const;

  // The URL API's getters, with their punctuation: "https:", "?q", "#f", "" when absent.
  std::string_view protocol() const;  // scheme followed by ":"
  std::string_view scheme() const;    // without the ":"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;      // serialized host, then ":" and port when present
  std::string_view hostname() const;  // serialized host ("" when null); IPv6 in brackets
  std::string_view port() const;      // "" when null
  std::string_view pathname() const;  // the URL path serializer's result
  std::string_view search() const;    // "" when the query is null or empty
  std::string_view hash() const;      // "" when the fragment is null or empty

  bool has_host() const;  // host is not null
  bool has_opaque_path() const;
  std::optional<std::uint16_t> port_number() const;
  std::optional<std::string_view> query() const;     // without "?", nullopt when null
  std::optional<std::string_view> fragment() const;  // without "#", nullopt when null

  // The URL API's setters (the basic URL parser with a state override). They return
  // false, leaving the URL unchanged, where the standard says to return early or the value
  // does not parse. One exception follows the standard: a host setter value with a valid
  // host and an invalid port ("example.com:99999") keeps the new host and returns false.
  bool set_href(std::string_view value);
  bool set_protocol(std::string_view value);
  bool set_username(std::string_view value);
  bool set_password(std::string_view value);
  bool set_host(std::string_view value);
  bool set_hostname(std::string_view value);
  bool set_port(std::string_view value);
  bool set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  UrlRecord to_record() const;
  static Url from_record(const UrlRecord& record);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  Url() = default;
  void assign(const UrlRecord& record);
  // Runs a setter's state-override parse on a copy of the record and keeps what it changed.
  bool reparse_component(std::string_view value, ParserState state_override);

  // The serialization, and where each component lies in it:
  //   scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
  //   ["?" query] ["#" fragment]
  std::string href_;
  std::uint32_t scheme_end_ = 0;  // the ":" after the scheme
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t port_end_ = 0;  // host_end_ when there is no port
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  std::uint32_t query_end_ = 0;  // path_end_ when the query is null
  std::optional<std::uint16_t> port_;
  bool has_opaque_path_ = false;
  bool has_host_ = false;
};

// Host parsing's domain to ASCII (UTS #46 through ICU) with the URL standard's options.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace zen::web
