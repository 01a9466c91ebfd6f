// Domain to ASCII through ICU's UTS #46 implementation.
#include <unicode/uidna.h>

#include <memory>
#include <string>

#include "web/host.h"
#include "web/percent_encode.h"
#include "web/url.h"

namespace zen::web {

namespace {

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UidnaPtr = std::unique_ptr<UIDNA, UidnaCloser>;

// ICU has no CheckHyphens option: its hyphen checks always run, so their error bits are
// dropped when hyphens are not checked. The length and empty-label errors are
// VerifyDnsLength's, which is off unless strict.
constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr std::uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// One UIDNA per thread and option set: opening one costs more than most conversions.
const UIDNA* uts46(bool be_strict) {
  thread_local UidnaPtr strict;
  thread_local UidnaPtr lenient;
  UidnaPtr& slot = be_strict ? strict : lenient;
  if (!slot) {
    // CheckBidi and CheckJoiners on, nontransitional processing; STD3 rules only when strict.
    std::uint32_t options =
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
    if (be_strict) options |= UIDNA_USE_STD3_RULES;
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(uidna_openUTS46(options, &status));
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

std::string describe_idna_errors(std::uint32_t errors) {
  struct Bit {
    std::uint32_t bit;
    const char* text;
  };
  static constexpr Bit kBits[] = {
      {UIDNA_ERROR_EMPTY_LABEL, "empty label"},
      {UIDNA_ERROR_LABEL_TOO_LONG, "label too long"},
      {UIDNA_ERROR_DOMAIN_NAME_TOO_LONG, "domain name too long"},
      {UIDNA_ERROR_LEADING_HYPHEN, "leading hyphen"},
      {UIDNA_ERROR_TRAILING_HYPHEN, "trailing hyphen"},
      {UIDNA_ERROR_HYPHEN_3_4, "hyphens in third and fourth position"},
      {UIDNA_ERROR_LEADING_COMBINING_MARK, "label starts with a combining mark"},
      {UIDNA_ERROR_DISALLOWED, "disallowed code point"},
      {UIDNA_ERROR_PUNYCODE, "invalid Punycode"},
      {UIDNA_ERROR_LABEL_HAS_DOT, "label contains a dot"},
      {UIDNA_ERROR_INVALID_ACE_LABEL, "invalid ACE label"},
      {UIDNA_ERROR_BIDI, "bidirectional text rule violated"},
      {UIDNA_ERROR_CONTEXTJ, "joiner rule violated"},
  };
  std::string text = "invalid domain (IDNA: ";
  bool first = true;
  for (const Bit& b : kBits) {
    if ((errors & b.bit) == 0) continue;
    if (!first) text += ", ";
    text += b.text;
    first = false;
  }
  if (first) text += "error";
  return text + ")";
}

// Domain to ASCII: https://url.spec.whatwg.org/#concept-domain-to-ascii (Unicode ToASCII with the
// URL Standard's options; `domain` is valid UTF-8).
Result<std::string> unicode_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = uts46(be_strict);
  if (idna == nullptr) return Error{"IDNA is unavailable"};
  if (domain.size() > (std::size_t{1} << 28)) return Error{"domain too long"};

  std::string out(domain.size() * 2 + 32, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status))
      return Error{std::string("invalid domain (ICU: ") + u_errorName(status) + ")"};
    std::uint32_t errors = info.errors;
    if (!be_strict) errors &= ~(kHyphenErrors | kDnsLengthErrors);
    if (errors != 0) return Error{describe_idna_errors(errors)};
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return Error{"invalid domain"};
}

}  // namespace

// Domain to ASCII: https://url.spec.whatwg.org/#concept-domain-to-ascii
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string decoded;
  if (!detail::is_valid_utf8(domain)) {
    // A scalar value string cannot hold invalid UTF-8; decoding turns it into U+FFFD, which
    // the IDNA mapping then rejects.
    decoded = detail::utf8_decode_without_bom(domain);
    domain = decoded;
  }
  if (be_strict) return unicode_to_ascii(domain, true);

  std::string result;
  if (detail::is_ascii(domain)) {
    // ASCII input is lower-cased whatever ToASCII says of it, for compatibility with the web.
    result.assign(domain);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    auto converted = unicode_to_ascii(domain, false);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  if (result.empty()) return Error{"empty host"};
  for (char c : result) {
    if (detail::is_forbidden_domain_code_point(c)) return Error{"forbidden code point in host"};
  }
  return result;
}

}  // namespace zen::web
