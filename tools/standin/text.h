// Small text helpers for the stand-in's pages, cookies and templates.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zen::standin {

// Escapes text for an HTML text node or a quoted attribute value.
std::string html_escape(std::string_view text);

// Keeps only unreserved characters, so the result is safe inside a cookie value.
std::string percent_encode(std::string_view text);
// Decodes %XX escapes; '+' is kept as it is.
std::string percent_decode(std::string_view text);

// Finds the named cookie in a Cookie request header.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

// Replaces each {{key}} by its value; unknown keys are left alone.
std::string render(std::string_view tmpl, const std::map<std::string, std::string>& values);

// Content type for a file name, by its extension.
std::string content_type_for(std::string_view name);

// "scheme://host:port" of a URL, or empty when it has none.
std::string origin_of(std::string_view url);

}  // namespace zen::standin
