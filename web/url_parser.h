// The basic URL parser with a reason for failure, which Url turns into its error message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/url_record.h"

namespace zen::web::detail {

// As basic_url_parse(); on failure `*failure_reason` (when given) says why, in a short phrase
// that never repeats the input.
ParseOutcome run_basic_url_parser(std::string_view input, const UrlRecord* base, UrlRecord& url,
                                  std::optional<ParserState> state_override,
                                  std::string* failure_reason);

}  // namespace zen::web::detail
