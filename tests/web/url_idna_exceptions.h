// Conformance cases whose expectation follows a newer UTS #46 / Unicode revision than the
// installed ICU 72 (Unicode 15.0), listed by input. The data files follow UTS #46 for
// Unicode 17.0. Every listed case must still fail; one that passes has to come off the list.
#pragma once

#include <map>
#include <string>

namespace zen::web::testing {

using KnownExceptions = std::map<std::string, std::string>;

inline constexpr const char* kGeorgianCapitals =
    "Georgian capital letters (U+10A0..U+10C5, U+10C7, U+10CD) are disallowed before UTS #46 "
    "16.0 and mapped to their lower-case forms since";
inline constexpr const char* kDefaultIgnorable =
    "default-ignorable code point (Hangul fillers, U+180E, U+17B4/5, U+206A..U+206F, "
    "U+1D173..U+1D17A) is disallowed before UTS #46 16.0 and ignored since";
inline constexpr const char* kIdna2003Exception =
    "IDNA2003 compatibility exception (U+04C0, U+2132, U+2183, CJK compatibility ideographs "
    "U+2F868, U+2F874, U+2F91F, U+2F95F, U+2F9BF) is disallowed before UTS #46 16.0 and mapped "
    "since";
inline constexpr const char* kCapitalSharpS =
    "U+1E9E maps to \"ss\" before UTS #46 15.1 and to U+00DF since";
inline constexpr const char* kUnicode17 =
    "CJK Extension J code point, assigned in Unicode 17.0 and unassigned (disallowed) in ICU 72";

// toascii.json
inline const KnownExceptions kToAsciiExceptions = {
    {"look\u180Eout.net", kDefaultIgnorable}, {"look\u206Bout.net", kDefaultIgnorable},
    {"\u04C0.com", kIdna2003Exception},       {"\U0002F868.com", kIdna2003Exception},
    {"\u2183.com", kIdna2003Exception},       {"\u1E9E.com", kCapitalSharpS},
    {"\u1E9E.foo.com", kCapitalSharpS},
};

// IdnaTestV2.json
inline const KnownExceptions kIdnaTestV2Exceptions = {
    {"FA\u1E9E.de", kCapitalSharpS},
    {"FA\u1E9E.DE", kCapitalSharpS},
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", kIdna2003Exception},
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", kGeorgianCapitals},
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", kGeorgianCapitals},
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", kGeorgianCapitals},
    {"\U0001E925\U000E016E.\u1844\u10AE", kGeorgianCapitals},
    {"\U0001E903\U000E016E.\u1844\u10AE", kGeorgianCapitals},
    {"\U0001E903.\u1844\u10AE", kGeorgianCapitals},
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", kGeorgianCapitals},
    {"\U0001E925.\u1844\u10AE", kGeorgianCapitals},
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"SS\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"Ss\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"SS.\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"Ss.\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"SS\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"Ss\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", kGeorgianCapitals},
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", kGeorgianCapitals},
    {"\u10BA\U000102F8.5\uD7F6\u103A", kGeorgianCapitals},
    {"\uA846\u3002\u2183\u0FB5\uB1AE-", kIdna2003Exception},
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", kIdna2003Exception},
    {"\u2132\u17D2.=\u0338", kIdna2003Exception},
    {"\u2132\u17D2.\u2260", kIdna2003Exception},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", kIdna2003Exception},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", kIdna2003Exception},
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", kIdna2003Exception},
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", kIdna2003Exception},
    {"\u3002\u3002\u10A3\u226F", kGeorgianCapitals},
    {"\u3002\u3002\u10A3>\u0338", kGeorgianCapitals},
    {"\u06B9\uFF0E\u1873\u115F", kDefaultIgnorable},
    {"\u06B9.\u1873\u115F", kDefaultIgnorable},
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", kGeorgianCapitals},
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", kGeorgianCapitals},
    {"\u10BA.\u03A3", kGeorgianCapitals},
    {"\u10BA.\u03C2", kGeorgianCapitals},
    {"\u10BA.\u03C3", kGeorgianCapitals},
    {"\u10A1\u755D.<\u0338", kGeorgianCapitals},
    {"\u10A1\u755D.\u226E", kGeorgianCapitals},
    {"\U0001F57C\uFF0E\uFFA0", kDefaultIgnorable},
    {"\U0001F57C.\u1160", kDefaultIgnorable},
    {"\u03C2\u10C5\u3002\u075A", kGeorgianCapitals},
    {"\u03A3\u10C5\u3002\u075A", kGeorgianCapitals},
    {"\u03A3\u10C5.\u075A", kGeorgianCapitals},
    {"\U00010A57.\u10A9\u10B5", kGeorgianCapitals},
    {"\U00010A57.\u10A9\u2D15", kGeorgianCapitals},
    {"\U0003293120.\u97F3.\uA8661.", kUnicode17},
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0\u226ESS\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0<\u0338SS\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0\u226ESs\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745", kGeorgianCapitals},
    {"\u10B5.\u06F0<\u0338SS\u0745", kGeorgianCapitals},
    {"\u10B5.\u06F0\u226ESS\u0745", kGeorgianCapitals},
    {"\u10B5.\u06F0\u226ESs\u0745", kGeorgianCapitals},
    {"\u10B5.\u06F0<\u0338Ss\u0745", kGeorgianCapitals},
    {"\U00032B9A9\uA369\u17D3.ss", kUnicode17},
    {"\U00032B9A9\uA369\u17D3.SS", kUnicode17},
    {"\u10B6\u0366.", kGeorgianCapitals},
    {"\u08BB.\u10A3\U0001E012", kGeorgianCapitals},
    {"\u650C\uABED.\u1896-\u10B8", kGeorgianCapitals},
    {"\U0001F0B4\u10AB.\u226E", kGeorgianCapitals},
    {"\U0001F0B4\u10AB.<\u0338", kGeorgianCapitals},
    {"\U0001D175\u30029\U0001E008\u4B3A1.", kDefaultIgnorable},
    {"\u17B4.\uCB87-", kDefaultIgnorable},
    {"\u17B4.\u110D\u1170\u11AE-", kDefaultIgnorable},
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", kGeorgianCapitals},
    {"\u10C1\u10B16\u0318\u3002SS\u1B03", kGeorgianCapitals},
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03", kGeorgianCapitals},
    {"\u10C1\u10B16\u0318.SS\u1B03", kGeorgianCapitals},
    {"\u10C1\u2D116\u0318.Ss\u1B03", kGeorgianCapitals},
};

}  // namespace zen::web::testing
