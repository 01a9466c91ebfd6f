// WHATWG URL Pattern Standard (https://urlpattern.spec.whatwg.org/).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "web/result.h"

namespace zen::web {

class Url;

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name -> value; nullopt is an unmatched optional group (undefined in JavaScript).
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  // The inputs as given (a string and optional base URL, or an init).
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

using UrlPatternInput = std::variant<std::string_view, UrlPatternInit>;

class UrlPattern {
 public:
  // new URLPattern(input, baseURL?, options?) with a constructor string or an init.
  static Result<UrlPattern> create(const UrlPatternInput& input,
                                   std::optional<std::string_view> base_url = std::nullopt,
                                   UrlPatternOptions options = {});

  // test() and exec(): an Error where the standard throws, nullopt for no match. A pattern
  // never changes after create(), so one pattern may be matched from several threads at once.
  Result<bool> test(const UrlPatternInput& input,
                    std::optional<std::string_view> base_url = std::nullopt) const;
  Result<std::optional<UrlPatternResult>> exec(
      const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;
  // Fast path for an already parsed URL.
  bool test(const Url& url) const;

  // A pattern from a constructor string, where an absent or empty search or hash, and an
  // absent or empty pathname or one of exactly "/", become the wildcard "*". Other components
  // are as the constructor string gives them: a hostname without a port gets the empty port,
  // so only the scheme's default port matches, and an absent username or password stays the
  // wildcard. The string must name a protocol.
  static Result<UrlPattern> create_with_wildcard_defaults(std::string_view constructor_string,
                                                          UrlPatternOptions options = {});

  // The normalized pattern strings of each component.
  std::string_view protocol() const;
  std::string_view username() const;
  std::string_view password() const;
  std::string_view hostname() const;
  std::string_view port() const;
  std::string_view pathname() const;
  std::string_view search() const;
  std::string_view hash() const;
  bool has_regexp_groups() const;

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  ~UrlPattern();

 private:
  struct Impl;
  explicit UrlPattern(std::unique_ptr<Impl> impl);
  static Result<UrlPattern> create_from_init(const UrlPatternInit& init, UrlPatternOptions options);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zen::web
