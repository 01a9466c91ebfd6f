#include "web/url.h"

#include <charconv>

#include "web/url_parser.h"
#include "web/url_record.h"

namespace zen::web {

namespace {

// Offsets are 32-bit; inputs up to this size stay well inside that even when every byte is
// percent-encoded.
constexpr std::size_t kMaxInputSize = std::size_t{1} << 30;

bool includes_credentials(const UrlRecord& url) {
  return !url.username.empty() || !url.password.empty();
}

// https://url.spec.whatwg.org/#url-serializer prepends "/." when a URL without a host has a path
// starting with an empty segment, so that the path cannot be read back as a host.
bool needs_path_dot(const UrlRecord& url) {
  return !url.host && !url.opaque_path && url.path.size() > 1 && url.path[0].empty();
}

std::size_t path_length(const UrlRecord& url) {
  if (url.opaque_path) return url.path.empty() ? 0 : url.path[0].size();
  std::size_t n = 0;
  for (const std::string& segment : url.path)
    n += 1 + segment.size();
  return n;
}

void append_port(std::string& out, std::uint16_t port) {
  char digits[8];
  const auto result = std::to_chars(digits, digits + sizeof digits, port);
  out.append(digits, result.ptr);
}

// Component positions within a serialization, filled in by serialize_into().
struct Layout {
  std::size_t scheme_end = 0, username_begin = 0, username_end = 0, password_begin = 0,
              password_end = 0, host_begin = 0, host_end = 0, port_end = 0, path_begin = 0,
              path_end = 0, query_end = 0;
};

// URL serializer: https://url.spec.whatwg.org/#concept-url-serializer
// The size is computed first so that the result is allocated once.
void serialize_into(const UrlRecord& url, bool exclude_fragment, std::string& out, Layout& layout) {
  std::size_t size = url.scheme.size() + 1;
  if (url.host) {
    size += 2 + url.host->size();
    if (includes_credentials(url)) size += url.username.size() + url.password.size() + 2;
    if (url.port) size += 6;
  }
  if (needs_path_dot(url)) size += 2;
  size += path_length(url);
  if (url.query) size += 1 + url.query->size();
  if (url.fragment && !exclude_fragment) size += 1 + url.fragment->size();

  out.clear();
  out.reserve(size);
  out += url.scheme;
  layout.scheme_end = out.size();
  out += ':';
  layout.username_begin = layout.username_end = layout.password_begin = layout.password_end =
      layout.host_begin = layout.host_end = layout.port_end = out.size();
  if (url.host) {
    out += "//";
    layout.username_begin = layout.username_end = layout.password_begin = layout.password_end =
        out.size();
    if (includes_credentials(url)) {
      out += url.username;
      layout.username_end = layout.password_begin = layout.password_end = out.size();
      if (!url.password.empty()) {
        out += ':';
        layout.password_begin = out.size();
        out += url.password;
        layout.password_end = out.size();
      }
      out += '@';
    }
    layout.host_begin = out.size();
    out += *url.host;
    layout.host_end = out.size();
    if (url.port) {
      out += ':';
      append_port(out, *url.port);
    }
    layout.port_end = out.size();
  }
  if (needs_path_dot(url)) out += "/.";
  layout.path_begin = out.size();
  out += url.path_serialize();
  layout.path_end = out.size();
  if (url.query) {
    out += '?';
    out += *url.query;
  }
  layout.query_end = out.size();
  if (url.fragment && !exclude_fragment) {
    out += '#';
    out += *url.fragment;
  }
}

std::string_view slice(const std::string& s, std::uint32_t begin, std::uint32_t end) {
  return std::string_view(s).substr(begin, end - begin);
}

}  // namespace

std::string UrlRecord::serialize(bool exclude_fragment) const {
  std::string out;
  Layout layout;
  serialize_into(*this, exclude_fragment, out, layout);
  return out;
}

// URL path serializer: https://url.spec.whatwg.org/#url-path-serializer
std::string UrlRecord::path_serialize() const {
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  out.reserve(path_length(*this));
  for (const std::string& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

void Url::assign(const UrlRecord& record) {
  Layout layout;
  serialize_into(record, false, href_, layout);
  const auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
  scheme_end_ = u32(layout.scheme_end);
  username_begin_ = u32(layout.username_begin);
  username_end_ = u32(layout.username_end);
  password_begin_ = u32(layout.password_begin);
  password_end_ = u32(layout.password_end);
  host_begin_ = u32(layout.host_begin);
  host_end_ = u32(layout.host_end);
  port_end_ = u32(layout.port_end);
  path_begin_ = u32(layout.path_begin);
  path_end_ = u32(layout.path_end);
  query_end_ = u32(layout.query_end);
  port_ = record.port;
  has_opaque_path_ = record.opaque_path;
  has_host_ = record.host.has_value();
}

Url Url::from_record(const UrlRecord& record) {
  Url url;
  url.assign(record);
  return url;
}

UrlRecord Url::to_record() const {
  UrlRecord record;
  record.scheme = scheme();
  record.username = username();
  record.password = password();
  if (has_host_) record.host = std::string(hostname());
  record.port = port_;
  const std::string_view path = pathname();
  if (has_opaque_path_) {
    record.opaque_path = true;
    record.path.emplace_back(path);
  } else if (!path.empty()) {
    // Segments never hold a literal "/": the parser splits there.
    std::size_t start = 1;
    for (;;) {
      const std::size_t slash = path.find('/', start);
      if (slash == std::string_view::npos) {
        record.path.emplace_back(path.substr(start));
        break;
      }
      record.path.emplace_back(path.substr(start, slash - start));
      start = slash + 1;
    }
  }
  if (auto q = query()) record.query = std::string(*q);
  if (auto f = fragment()) record.fragment = std::string(*f);
  return record;
}

namespace {

// The basic URL parser from scratch; the error names what failed to parse.
Result<UrlRecord> parse_record(std::string_view input, const UrlRecord* base, const char* what) {
  if (input.size() > kMaxInputSize) return Error{std::string(what) + ": too long"};
  UrlRecord record;
  std::string reason;
  if (detail::run_basic_url_parser(input, base, record, std::nullopt, &reason) ==
      ParseOutcome::failure) {
    return Error{std::string(what) + ": " + reason};
  }
  return record;
}

}  // namespace

Result<Url> Url::parse(std::string_view input, const Url* base) {
  std::optional<UrlRecord> base_record;
  if (base != nullptr) base_record = base->to_record();
  auto record = parse_record(input, base_record ? &*base_record : nullptr, "invalid URL");
  if (!record) return record.error();
  return from_record(*record);
}

// API URL parser: https://url.spec.whatwg.org/#api-url-parser
Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto base_record = parse_record(base, nullptr, "invalid base URL");
  if (!base_record) return base_record.error();
  auto record = parse_record(input, &*base_record, "invalid URL");
  if (!record) return record.error();
  return from_record(*record);
}

bool Url::can_parse(std::string_view input, const Url* base) {
  return parse(input, base).ok();
}

// Origin of a URL: https://url.spec.whatwg.org/#concept-url-origin, serialized
std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL's origin is that of the URL in its path, for http(s) URLs.
    auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out(s);
    out += "://";
    out += host();
    return out;
  }
  // File URLs get an opaque origin too, as the standard advises.
  return "null";
}

std::string_view Url::protocol() const {
  return slice(href_, 0, scheme_end_ + 1);
}
std::string_view Url::scheme() const {
  return slice(href_, 0, scheme_end_);
}
std::string_view Url::username() const {
  return slice(href_, username_begin_, username_end_);
}
std::string_view Url::password() const {
  return slice(href_, password_begin_, password_end_);
}
std::string_view Url::host() const {
  return slice(href_, host_begin_, port_end_);
}
std::string_view Url::hostname() const {
  return slice(href_, host_begin_, host_end_);
}

std::string_view Url::port() const {
  return port_end_ > host_end_ ? slice(href_, host_end_ + 1, port_end_) : std::string_view();
}

std::string_view Url::pathname() const {
  return slice(href_, path_begin_, path_end_);
}

std::string_view Url::search() const {
  return query_end_ - path_end_ > 1 ? slice(href_, path_end_, query_end_) : std::string_view();
}

std::string_view Url::hash() const {
  return href_.size() - query_end_ > 1
             ? slice(href_, query_end_, static_cast<std::uint32_t>(href_.size()))
             : std::string_view();
}

bool Url::has_host() const {
  return has_host_;
}
bool Url::has_opaque_path() const {
  return has_opaque_path_;
}
std::optional<std::uint16_t> Url::port_number() const {
  return port_;
}

std::optional<std::string_view> Url::query() const {
  if (query_end_ == path_end_) return std::nullopt;
  return slice(href_, path_end_ + 1, query_end_);
}

std::optional<std::string_view> Url::fragment() const {
  if (query_end_ == href_.size()) return std::nullopt;
  return slice(href_, query_end_ + 1, static_cast<std::uint32_t>(href_.size()));
}

// Cannot have a username/password/port:
// https://url.spec.whatwg.org/#cannot-have-a-username-password-port
static bool cannot_have_username_password_port(const Url& url) {
  return !url.has_host() || url.hostname().empty() || url.scheme() == "file";
}

bool Url::reparse_component(std::string_view value, ParserState state_override) {
  UrlRecord record = to_record();
  if (state_override == ParserState::path_start) record.path.clear();
  if (state_override == ParserState::query) record.query.emplace();
  if (state_override == ParserState::fragment) record.fragment.emplace();
  const ParseOutcome outcome = basic_url_parse(value, nullptr, record, state_override);
  // A failure can come after a part was set (the host, before an invalid port); the standard
  // keeps that part, so the record is taken unless the parser returned before changing it.
  if (outcome != ParseOutcome::returned_early) assign(record);
  return outcome == ParseOutcome::ok;
}

// The setters below are https://url.spec.whatwg.org/#urlutils-members.

bool Url::set_href(std::string_view value) {
  auto parsed = parse(value);
  if (!parsed) return false;
  *this = std::move(*parsed);
  return true;
}

bool Url::set_protocol(std::string_view value) {
  if (value.size() > kMaxInputSize) return false;
  std::string input(value);
  input += ':';
  return reparse_component(input, ParserState::scheme_start);
}

bool Url::set_username(std::string_view value) {
  if (cannot_have_username_password_port(*this) || value.size() > kMaxInputSize) return false;
  UrlRecord record = to_record();
  set_the_username(record, value);
  assign(record);
  return true;
}

bool Url::set_password(std::string_view value) {
  if (cannot_have_username_password_port(*this) || value.size() > kMaxInputSize) return false;
  UrlRecord record = to_record();
  set_the_password(record, value);
  assign(record);
  return true;
}

bool Url::set_host(std::string_view value) {
  if (has_opaque_path_ || value.size() > kMaxInputSize) return false;
  return reparse_component(value, ParserState::host);
}

bool Url::set_hostname(std::string_view value) {
  if (has_opaque_path_ || value.size() > kMaxInputSize) return false;
  return reparse_component(value, ParserState::hostname);
}

bool Url::set_port(std::string_view value) {
  if (cannot_have_username_password_port(*this) || value.size() > kMaxInputSize) return false;
  if (value.empty()) {
    UrlRecord record = to_record();
    record.port.reset();
    assign(record);
    return true;
  }
  return reparse_component(value, ParserState::port);
}

bool Url::set_pathname(std::string_view value) {
  if (has_opaque_path_ || value.size() > kMaxInputSize) return false;
  return reparse_component(value, ParserState::path_start);
}

void Url::set_search(std::string_view value) {
  if (value.size() > kMaxInputSize) return;
  if (value.empty()) {
    UrlRecord record = to_record();
    record.query.reset();
    assign(record);
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  reparse_component(value, ParserState::query);
}

void Url::set_hash(std::string_view value) {
  if (value.size() > kMaxInputSize) return;
  if (value.empty()) {
    UrlRecord record = to_record();
    record.fragment.reset();
    assign(record);
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  reparse_component(value, ParserState::fragment);
}

}  // namespace zen::web
