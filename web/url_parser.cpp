// The basic URL parser: https://url.spec.whatwg.org/#concept-basic-url-parser
//
// The input is UTF-8. The parser walks it byte by byte: every decision is made on ASCII bytes,
// and the bytes of other code points are percent-encoded one by one, which gives the same
// result as encoding the code point.
#include "web/url_parser.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "web/host.h"
#include "web/percent_encode.h"

namespace zen::web {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Set the username: https://url.spec.whatwg.org/#set-the-username
void set_the_username(UrlRecord& url, std::string_view username) {
  std::string storage;
  username = detail::as_scalar_values(username, storage);
  url.username = detail::utf8_percent_encode(username, detail::EncodeSet::userinfo);
}

// Set the password: https://url.spec.whatwg.org/#set-the-password
void set_the_password(UrlRecord& url, std::string_view password) {
  std::string storage;
  password = detail::as_scalar_values(password, storage);
  url.password = detail::utf8_percent_encode(password, detail::EncodeSet::userinfo);
}

ParseOutcome basic_url_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                             std::optional<ParserState> state_override) {
  return detail::run_basic_url_parser(input, base, url, state_override, nullptr);
}

}  // namespace zen::web

namespace zen::web::detail {

namespace {

constexpr int kEof = -1;

bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alphanumeric(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
char ascii_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Windows drive letter: https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// Normalized Windows drive letter: https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// Starts with a Windows drive letter:
// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Single-dot path segment: https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}

// Double-dot path segment: https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// Includes credentials: https://url.spec.whatwg.org/#include-credentials
bool includes_credentials(const UrlRecord& url) {
  return !url.username.empty() || !url.password.empty();
}

// Shortening a URL's path: https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(UrlRecord& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

class BasicUrlParser {
 public:
  BasicUrlParser(std::string_view input, const UrlRecord* base, UrlRecord& url,
                 std::optional<ParserState> state_override)
      : base_(base), url_(url), override_(state_override) {
    prepare_input(input);
    state_ = override_.value_or(ParserState::scheme_start);
    special_ = is_special_scheme(url_.scheme);
  }

  ParseOutcome run(std::string* failure_reason) {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (;;) {
      switch (run_state()) {
        case Step::next:
          break;
        case Step::failure:
          if (failure_reason != nullptr) *failure_reason = std::move(reason_);
          return ParseOutcome::failure;
        case Step::done:
          return ParseOutcome::ok;
        case Step::unchanged:
          return ParseOutcome::returned_early;
      }
      if (pointer_ >= size) return ParseOutcome::ok;
      ++pointer_;
    }
  }

 private:
  // What a state asks of the loop: go on, or end with one of the outcomes.
  enum class Step { next, failure, done, unchanged };

  // Steps 1 to 3 of the parser: trimming (only when parsing from scratch), dropping tabs and
  // newlines, and turning invalid UTF-8 into U+FFFD as a scalar value string would hold it.
  void prepare_input(std::string_view input) {
    if (!override_) {
      while (!input.empty() && is_c0_control_or_space(input.front()))
        input.remove_prefix(1);
      while (!input.empty() && is_c0_control_or_space(input.back()))
        input.remove_suffix(1);
    }
    bool needs_copy = false;
    for (char c : input)
      needs_copy = needs_copy || is_tab_or_newline(c);
    if (needs_copy) {
      storage_.reserve(input.size());
      for (char c : input) {
        if (!is_tab_or_newline(c)) storage_ += c;
      }
      input = storage_;
    }
    if (!is_valid_utf8(input)) {
      storage_ = utf8_decode_without_bom(input);
      input = storage_;
    }
    input_ = input;
  }

  int c() const {
    if (pointer_ < 0 || static_cast<std::size_t>(pointer_) >= input_.size()) return kEof;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]);
  }
  // The byte after the pointer, or kEof.
  int peek() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? static_cast<unsigned char>(input_[next]) : kEof;
  }
  std::string_view rest_from_pointer() const {
    return input_.substr(std::min(input_.size(), static_cast<std::size_t>(pointer_)));
  }
  bool is_slash(int ch) const { return ch == '/' || (special_ && ch == '\\'); }
  // c is the end of an authority or host: EOF, "/", "?", "#", or "\" in a special URL.
  bool ends_authority(int ch) const { return ch == kEof || ch == '?' || ch == '#' || is_slash(ch); }

  // The bytes from the pointer up to (not including) the first one after it for which `stop`
  // holds. The pointer moves to the last byte of the run, so that the loop goes on after it:
  // states whose bytes would all take the same branch consume them in one go.
  template <typename Stop>
  std::string_view take_run(Stop stop) {
    const auto begin = static_cast<std::size_t>(pointer_);
    std::size_t end = begin + 1;
    while (end < input_.size() && !stop(static_cast<unsigned char>(input_[end])))
      ++end;
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(begin, end - begin);
  }

  Step fail(std::string reason) {
    reason_ = std::move(reason);
    return Step::failure;
  }

  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
  }

  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  void copy_base_path_and_query() {
    url_.path = base_->path;
    url_.opaque_path = base_->opaque_path;
    url_.query = base_->query;
  }

  void start_query() {
    url_.query.emplace();
    state_ = ParserState::query;
  }

  void start_fragment() {
    url_.fragment.emplace();
    state_ = ParserState::fragment;
  }

  Step run_state() {
    switch (state_) {
      case ParserState::scheme_start:
        return scheme_start_state();
      case ParserState::scheme:
        return scheme_state();
      case ParserState::no_scheme:
        return no_scheme_state();
      case ParserState::special_relative_or_authority:
        return special_relative_or_authority_state();
      case ParserState::path_or_authority:
        return path_or_authority_state();
      case ParserState::relative:
        return relative_state();
      case ParserState::relative_slash:
        return relative_slash_state();
      case ParserState::special_authority_slashes:
        return special_authority_slashes_state();
      case ParserState::special_authority_ignore_slashes:
        return special_authority_ignore_slashes_state();
      case ParserState::authority:
        return authority_state();
      case ParserState::host:
      case ParserState::hostname:
        return host_state();
      case ParserState::port:
        return port_state();
      case ParserState::file:
        return file_state();
      case ParserState::file_slash:
        return file_slash_state();
      case ParserState::file_host:
        return file_host_state();
      case ParserState::path_start:
        return path_start_state();
      case ParserState::path:
        return path_state();
      case ParserState::opaque_path:
        return opaque_path_state();
      case ParserState::query:
        return query_state();
      case ParserState::fragment:
        return fragment_state();
    }
    return fail("unknown parser state");
  }

  // Scheme start state: https://url.spec.whatwg.org/#scheme-start-state
  Step scheme_start_state() {
    const int ch = c();
    if (is_ascii_alpha(ch)) {
      buffer_ += ascii_lower(ch);
      state_ = ParserState::scheme;
    } else if (!override_) {
      state_ = ParserState::no_scheme;
      --pointer_;
    } else {
      return fail("invalid scheme");
    }
    return Step::next;
  }

  // Scheme state: https://url.spec.whatwg.org/#scheme-state
  Step scheme_state() {
    const auto is_scheme_code_point = [](int b) {
      return is_ascii_alphanumeric(b) || b == '+' || b == '-' || b == '.';
    };
    const int ch = c();
    if (is_scheme_code_point(ch)) {
      for (char b : take_run([&](int b) { return !is_scheme_code_point(b); })) {
        buffer_ += ascii_lower(static_cast<unsigned char>(b));
      }
      return Step::next;
    }
    if (ch != ':') {
      if (override_) return fail("invalid scheme");
      // Not a scheme after all: start over without one.
      buffer_.clear();
      state_ = ParserState::no_scheme;
      pointer_ = -1;
      return Step::next;
    }
    if (override_) {
      // A setter cannot move a URL between special and non-special schemes, nor make a URL
      // with credentials, a port or an empty host into (or out of) a file URL.
      if (is_special_scheme(url_.scheme) != is_special_scheme(buffer_)) return Step::unchanged;
      if ((includes_credentials(url_) || url_.port) && buffer_ == "file") return Step::unchanged;
      if (url_.scheme == "file" && url_.host && url_.host->empty()) return Step::unchanged;
    }
    set_scheme(std::exchange(buffer_, std::string()));
    if (override_) {
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      return Step::done;
    }
    if (url_.scheme == "file") {
      state_ = ParserState::file;
    } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = ParserState::special_relative_or_authority;
    } else if (special_) {
      state_ = ParserState::special_authority_slashes;
    } else if (peek() == '/') {
      state_ = ParserState::path_or_authority;
      ++pointer_;
    } else {
      url_.opaque_path = true;
      url_.path.assign(1, std::string());
      state_ = ParserState::opaque_path;
    }
    return Step::next;
  }

  // No scheme state: https://url.spec.whatwg.org/#no-scheme-state
  Step no_scheme_state() {
    const int ch = c();
    if (base_ == nullptr || (base_->opaque_path && ch != '#')) {
      return fail(base_ == nullptr ? "missing scheme (a relative URL needs a base URL)"
                                   : "relative URL on a base URL with an opaque path");
    }
    if (base_->opaque_path) {
      set_scheme(base_->scheme);
      copy_base_path_and_query();
      start_fragment();
    } else {
      state_ = base_->scheme == "file" ? ParserState::file : ParserState::relative;
      --pointer_;
    }
    return Step::next;
  }

  // Special relative or authority state:
  // https://url.spec.whatwg.org/#special-relative-or-authority-state
  Step special_relative_or_authority_state() {
    if (c() == '/' && peek() == '/') {
      state_ = ParserState::special_authority_ignore_slashes;
      ++pointer_;
    } else {
      state_ = ParserState::relative;
      --pointer_;
    }
    return Step::next;
  }

  // Path or authority state: https://url.spec.whatwg.org/#path-or-authority-state
  Step path_or_authority_state() {
    if (c() == '/') {
      state_ = ParserState::authority;
    } else {
      state_ = ParserState::path;
      --pointer_;
    }
    return Step::next;
  }

  // Relative state: https://url.spec.whatwg.org/#relative-state
  Step relative_state() {
    if (base_ == nullptr) return fail("relative URL without a base URL");
    set_scheme(base_->scheme);
    const int ch = c();
    if (is_slash(ch)) {
      state_ = ParserState::relative_slash;
      return Step::next;
    }
    copy_base_authority();
    copy_base_path_and_query();
    if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else if (ch != kEof) {
      url_.query.reset();
      shorten_path(url_);
      state_ = ParserState::path;
      --pointer_;
    }
    return Step::next;
  }

  // Relative slash state: https://url.spec.whatwg.org/#relative-slash-state
  Step relative_slash_state() {
    if (base_ == nullptr) return fail("relative URL without a base URL");
    const int ch = c();
    if (special_ && (ch == '/' || ch == '\\')) {
      state_ = ParserState::special_authority_ignore_slashes;
    } else if (ch == '/') {
      state_ = ParserState::authority;
    } else {
      copy_base_authority();
      state_ = ParserState::path;
      --pointer_;
    }
    return Step::next;
  }

  // Special authority slashes state: https://url.spec.whatwg.org/#special-authority-slashes-state
  Step special_authority_slashes_state() {
    state_ = ParserState::special_authority_ignore_slashes;
    if (c() == '/' && peek() == '/') {
      ++pointer_;
    } else {
      --pointer_;
    }
    return Step::next;
  }

  // Special authority ignore slashes state:
  // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
  Step special_authority_ignore_slashes_state() {
    const int ch = c();
    if (ch != '/' && ch != '\\') {
      state_ = ParserState::authority;
      --pointer_;
    }
    return Step::next;
  }

  // Authority state: https://url.spec.whatwg.org/#authority-state
  Step authority_state() {
    const int ch = c();
    if (ch == '@') {
      // Everything up to the last "@" is userinfo; an earlier "@" belongs to it, escaped.
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char code_unit : buffer_) {
        if (code_unit == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_encoded(password_token_seen_ ? url_.password : url_.username,
                       static_cast<unsigned char>(code_unit), EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (ends_authority(ch)) {
      if (at_sign_seen_ && buffer_.empty()) return fail("missing host after the credentials");
      // Go back and read the same text again as host and port.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = ParserState::host;
    } else {
      buffer_ += take_run([this](int b) { return b == '@' || ends_authority(b); });
    }
    return Step::next;
  }

  // Host state and hostname state: https://url.spec.whatwg.org/#host-state
  Step host_state() {
    if (override_ && url_.scheme == "file") {
      --pointer_;
      state_ = ParserState::file_host;
      return Step::next;
    }
    const int ch = c();
    if (ch == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail("missing host");
      if (override_ == ParserState::hostname) return fail("a hostname cannot have a port");
      return take_host(ParserState::port);
    }
    if (ends_authority(ch)) {
      --pointer_;
      if (special_ && buffer_.empty()) return fail("missing host");
      if (override_ && buffer_.empty() && (includes_credentials(url_) || url_.port)) {
        return fail("cannot remove the host of a URL with credentials or a port");
      }
      const Step step = take_host(ParserState::path_start);
      if (step == Step::next && override_) return Step::done;
      return step;
    }
    if (ch == '[') inside_brackets_ = true;
    if (ch == ']') inside_brackets_ = false;
    buffer_ +=
        take_run([this](int b) { return b == ':' || b == '[' || b == ']' || ends_authority(b); });
    return Step::next;
  }

  // Host-parses the buffer into the URL's host, then moves on to `next_state`.
  Step take_host(ParserState next_state) {
    auto host = parse_host(buffer_, !special_);
    if (!host) return fail(std::move(host.error().message));
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = next_state;
    return Step::next;
  }

  // Port state: https://url.spec.whatwg.org/#port-state
  Step port_state() {
    const int ch = c();
    if (is_ascii_digit(ch)) {
      buffer_ += take_run([](int b) { return !is_ascii_digit(b); });
      return Step::next;
    }
    if (!ends_authority(ch) && !override_) return fail("invalid port");
    if (!buffer_.empty()) {
      std::uint32_t port = 0;
      for (char digit : buffer_) {
        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
        if (port > 0xFFFF) return fail("port out of range");
      }
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = static_cast<std::uint16_t>(port);
      }
      buffer_.clear();
      if (override_) return Step::done;
    }
    if (override_) return fail("invalid port");
    state_ = ParserState::path_start;
    --pointer_;
    return Step::next;
  }

  // File state: https://url.spec.whatwg.org/#file-state
  Step file_state() {
    set_scheme("file");
    url_.host.emplace();
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      state_ = ParserState::file_slash;
    } else if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      copy_base_path_and_query();
      if (ch == '?') {
        start_query();
      } else if (ch == '#') {
        start_fragment();
      } else if (ch != kEof) {
        url_.query.reset();
        if (!starts_with_windows_drive_letter(rest_from_pointer())) {
          shorten_path(url_);
        } else {
          // A drive letter starts a new absolute path rather than one relative to the base.
          url_.path.clear();
        }
        state_ = ParserState::path;
        --pointer_;
      }
    } else {
      state_ = ParserState::path;
      --pointer_;
    }
    return Step::next;
  }

  // File slash state: https://url.spec.whatwg.org/#file-slash-state
  Step file_slash_state() {
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      state_ = ParserState::file_host;
      return Step::next;
    }
    if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      // "/path" against a base on drive C: stays on drive C:.
      if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->opaque_path &&
          !base_->path.empty() && is_normalized_windows_drive_letter(base_->path[0])) {
        url_.path.push_back(base_->path[0]);
      }
    }
    state_ = ParserState::path;
    --pointer_;
    return Step::next;
  }

  // File host state: https://url.spec.whatwg.org/#file-host-state
  Step file_host_state() {
    const int ch = c();
    const auto ends_file_host = [](int b) {
      return b == kEof || b == '/' || b == '\\' || b == '?' || b == '#';
    };
    if (!ends_file_host(ch)) {
      buffer_ += take_run(ends_file_host);
      return Step::next;
    }
    --pointer_;
    if (!override_ && is_windows_drive_letter(buffer_)) {
      // "file://C:/x" names a drive, not a host; the buffer becomes the first path segment.
      state_ = ParserState::path;
      return Step::next;
    }
    if (buffer_.empty()) {
      url_.host.emplace();
      if (override_) return Step::done;
      state_ = ParserState::path_start;
      return Step::next;
    }
    auto host = parse_host(buffer_, !special_);
    if (!host) return fail(std::move(host.error().message));
    if (*host == "localhost") host->clear();
    url_.host = std::move(*host);
    if (override_) return Step::done;
    buffer_.clear();
    state_ = ParserState::path_start;
    return Step::next;
  }

  // Path start state: https://url.spec.whatwg.org/#path-start-state
  Step path_start_state() {
    const int ch = c();
    if (special_) {
      state_ = ParserState::path;
      if (ch != '/' && ch != '\\') --pointer_;
    } else if (!override_ && ch == '?') {
      start_query();
    } else if (!override_ && ch == '#') {
      start_fragment();
    } else if (ch != kEof) {
      state_ = ParserState::path;
      if (ch != '/') --pointer_;
    } else if (override_ && !url_.host) {
      url_.path.emplace_back();
    }
    return Step::next;
  }

  // Path state: https://url.spec.whatwg.org/#path-state
  Step path_state() {
    if (url_.opaque_path) return fail("cannot set segments of an opaque path");
    const int ch = c();
    const bool slash = is_slash(ch);
    if (ch == kEof || slash || (!override_ && (ch == '?' || ch == '#'))) {
      if (is_double_dot_segment(buffer_)) {
        shorten_path(url_);
        // "/usr/.." gives "/", not an empty path.
        if (!slash) url_.path.emplace_back();
      } else if (is_single_dot_segment(buffer_)) {
        if (!slash) url_.path.emplace_back();
      } else {
        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
          buffer_[1] = ':';
        }
        url_.path.push_back(std::move(buffer_));
      }
      buffer_.clear();
      if (ch == '?') start_query();
      if (ch == '#') start_fragment();
      return Step::next;
    }
    const std::string_view run =
        take_run([this](int b) { return is_slash(b) || (!override_ && (b == '?' || b == '#')); });
    append_utf8_percent_encoded(buffer_, run, EncodeSet::path);
    return Step::next;
  }

  // Opaque path state: https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
  Step opaque_path_state() {
    if (!url_.opaque_path || url_.path.size() != 1) {
      url_.opaque_path = true;
      url_.path.assign(1, std::string());
    }
    std::string& path = url_.path.front();
    const int ch = c();
    if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else if (ch == ' ') {
      // A space before "?" or "#" is escaped so that the path never ends in a space.
      const int next = peek();
      path += next == '?' || next == '#' ? "%20" : " ";
    } else if (ch != kEof) {
      const std::string_view run = take_run([](int b) { return b == '?' || b == '#' || b == ' '; });
      append_utf8_percent_encoded(path, run, EncodeSet::c0_control);
    }
    return Step::next;
  }

  // Query state: https://url.spec.whatwg.org/#query-state
  // With UTF-8 as the only encoding, bytes can be encoded as they come instead of at the end.
  Step query_state() {
    if (!url_.query) url_.query.emplace();
    const int ch = c();
    if (ch == kEof) return Step::next;
    if (!override_ && ch == '#') {
      start_fragment();
      return Step::next;
    }
    const std::string_view run = take_run([this](int b) { return !override_ && b == '#'; });
    append_utf8_percent_encoded(*url_.query, run,
                                special_ ? EncodeSet::special_query : EncodeSet::query);
    return Step::next;
  }

  // Fragment state: https://url.spec.whatwg.org/#fragment-state
  Step fragment_state() {
    if (!url_.fragment) url_.fragment.emplace();
    if (c() == kEof) return Step::next;
    // The rest of the input is the fragment.
    append_utf8_percent_encoded(*url_.fragment, take_run([](int) { return false; }),
                                EncodeSet::fragment);
    return Step::next;
  }

  std::string storage_;
  std::string_view input_;
  const UrlRecord* base_;
  UrlRecord& url_;
  std::optional<ParserState> override_;
  ParserState state_;
  bool special_ = false;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::ptrdiff_t pointer_ = 0;
  std::string reason_;
};

}  // namespace

ParseOutcome run_basic_url_parser(std::string_view input, const UrlRecord* base, UrlRecord& url,
                                  std::optional<ParserState> state_override,
                                  std::string* failure_reason) {
  if (!state_override) url = UrlRecord{};
  BasicUrlParser parser(input, base, url, state_override);
  return parser.run(failure_reason);
}

}  // namespace zen::web::detail
