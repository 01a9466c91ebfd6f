// Behaviour of the URL library that the conformance data does not pin down: the urlencoded
// format, the record-level parser with state overrides (what URL Pattern builds on), strict
// domain to ASCII, IPv6 compression, error values and thread safety.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "web/url.h"
#include "web/url_record.h"
#include "web/urlencoded.h"

namespace zen::web {
namespace {

struct ParseCase {
  const char* name;
  std::string input;
  NameValueList expected;
};

TEST(Urlencoded, Parse) {
  const std::string fffd = "\xEF\xBF\xBD";
  const ParseCase cases[] = {
      {"pairs", "a=b&c=d", {{"a", "b"}, {"c", "d"}}},
      {"plus is a space", "a+b=c+d", {{"a b", "c d"}}},
      {"escaped plus stays a plus", "%2B=%2b", {{"+", "+"}}},
      {"plus before decoding", "%2B+%20=1", {{"+  ", "1"}}},
      {"no equals sign", "a", {{"a", ""}}},
      {"empty name", "=b", {{"", "b"}}},
      {"only the first equals sign splits", "a=b=c", {{"a", "b=c"}}},
      {"empty pieces are skipped", "&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"empty input", "", {}},
      {"bad escapes stay", "%zz=%4&%=%%", {{"%zz", "%4"}, {"%", "%%"}}},
      {"escaped UTF-8", "%F0%9F%92%A9=%C3%A9", {{"\xF0\x9F\x92\xA9", "\xC3\xA9"}}},
      {"raw UTF-8", "\xC3\xA9=\xE2\x82\xAC", {{"\xC3\xA9", "\xE2\x82\xAC"}}},
      {"invalid lead byte", "%FF=x%80", {{fffd, "x" + fffd}}},
      {"truncated sequence is one U+FFFD", "%E2%82=%F0%9F%92", {{fffd, fffd}}},
      {"overlong encoding", "%C0%80", {{fffd + fffd, ""}}},
      {"surrogate code point", "%ED%A0%80", {{fffd + fffd + fffd, ""}}},
      {"broken sequence keeps the next byte", "%C3(", {{fffd + "(", ""}}},
      {"raw invalid byte", "a\xFF=\xC3", {{"a" + fffd, fffd}}},
      {"escaped ampersand and equals", "a%26b=c%3Dd", {{"a&b", "c=d"}}},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(urlencoded_parse(c.input), c.expected) << c.name;
  }
}

TEST(Urlencoded, Serialize) {
  const struct {
    const char* name;
    NameValueList list;
    std::string expected;
  } cases[] = {
      {"empty list", {}, ""},
      {"space and plus", {{"a b", "c+d"}}, "a+b=c%2Bd"},
      {"safe set stays", {{"azAZ09*-._", "x"}}, "azAZ09*-._=x"},
      {"other ASCII is escaped in upper case",
       {{"~!'()&=/?#%", ""}},
       "%7E%21%27%28%29%26%3D%2F%3F%23%25="},
      {"UTF-8 bytes are escaped", {{"\xC3\xA9", "\xF0\x9F\x92\xA9"}}, "%C3%A9=%F0%9F%92%A9"},
      {"control characters", {{std::string("\0\x1F\x7F", 3), ""}}, "%00%1F%7F="},
      {"pairs are joined with &", {{"a", "1"}, {"", ""}, {"b", "2"}}, "a=1&=&b=2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urlencoded_serialize(c.list), c.expected) << c.name;
  }
  EXPECT_EQ(urlencoded_serialize_byte_string("a b+c\xC3\xA9"), "a+b%2Bc%C3%A9");
}

TEST(Urlencoded, SerializedListParsesBack) {
  const NameValueList list = {
      {"token", "a+b c&d=e%f"}, {"", ""}, {"\xE2\x82\xAC", "\n\t"}, {"=&", "+"}};
  EXPECT_EQ(urlencoded_parse(urlencoded_serialize(list)), list);
}

// The record-level parser as URL Pattern's canonicalization uses it: a fresh record and a
// state override.
TEST(BasicUrlParse, StateOverrideOutcomes) {
  const struct {
    const char* name;
    std::string start;  // serialization of the record to modify
    ParserState state;
    std::string value;
    ParseOutcome outcome;
    std::string href;  // afterwards
  } cases[] = {
      {"scheme", "http://h/", ParserState::scheme_start, "HTTPS:", ParseOutcome::ok, "https://h/"},
      {"scheme drops the new default port", "http://h:443/", ParserState::scheme_start,
       "https:", ParseOutcome::ok, "https://h/"},
      {"special to non-special returns early", "http://h/", ParserState::scheme_start,
       "sc:", ParseOutcome::returned_early, "http://h/"},
      {"credentials cannot move to file", "http://u@h/", ParserState::scheme_start,
       "file:", ParseOutcome::returned_early, "http://u@h/"},
      {"invalid scheme fails", "http://h/", ParserState::scheme_start,
       "ht tp:", ParseOutcome::failure, "http://h/"},
      {"hostname", "http://h/p", ParserState::hostname, "EXAMPLE.com", ParseOutcome::ok,
       "http://example.com/p"},
      {"hostname with a port fails", "http://h/p", ParserState::hostname, "a:1",
       ParseOutcome::failure, "http://h/p"},
      {"host with a port", "http://h/p", ParserState::host, "a:8080", ParseOutcome::ok,
       "http://a:8080/p"},
      {"host keeps the host before an invalid port", "http://h/p", ParserState::host, "a:99999",
       ParseOutcome::failure, "http://a/p"},
      {"empty host of a URL with a port fails", "sc://h:1/p", ParserState::host, "",
       ParseOutcome::failure, "sc://h:1/p"},
      {"file host localhost is empty", "file://h/p", ParserState::host, "localhost",
       ParseOutcome::ok, "file:///p"},
      {"port", "http://h/", ParserState::port, "8080", ParseOutcome::ok, "http://h:8080/"},
      {"default port is null", "http://h:1/", ParserState::port, "80", ParseOutcome::ok,
       "http://h/"},
      {"port stops at a non-digit", "http://h/", ParserState::port, "12ab", ParseOutcome::ok,
       "http://h:12/"},
      {"port without digits fails", "http://h/", ParserState::port, "ab", ParseOutcome::failure,
       "http://h/"},
      {"port out of range fails", "http://h/", ParserState::port, "65536", ParseOutcome::failure,
       "http://h/"},
      {"fragment", "http://h/", ParserState::fragment, "a b#c", ParseOutcome::ok,
       "http://h/#a%20b#c"},
      {"query keeps #", "http://h/", ParserState::query, "a'#b", ParseOutcome::ok,
       "http://h/?a%27%23b"},
  };
  for (const auto& c : cases) {
    UrlRecord record = Url::parse(c.start)->to_record();
    if (c.state == ParserState::query) record.query.emplace();
    if (c.state == ParserState::fragment) record.fragment.emplace();
    EXPECT_EQ(basic_url_parse(c.value, nullptr, record, c.state), c.outcome) << c.name;
    EXPECT_EQ(record.serialize(), c.href) << c.name;
  }
}

TEST(BasicUrlParse, PathStartOverrideOnEmptyRecord) {
  // URL Pattern canonicalizes a pathname on a record with no scheme and no host.
  UrlRecord record;
  EXPECT_EQ(basic_url_parse("/a/./b/../c d", nullptr, record, ParserState::path_start),
            ParseOutcome::ok);
  EXPECT_EQ(record.path_serialize(), "/a/c%20d");

  // An empty value on a URL without a host still gives one empty segment.
  UrlRecord empty;
  EXPECT_EQ(basic_url_parse("", nullptr, empty, ParserState::path_start), ParseOutcome::ok);
  EXPECT_EQ(empty.path, std::vector<std::string>{""});

  UrlRecord opaque;
  opaque.opaque_path = true;
  opaque.path = {""};
  EXPECT_EQ(basic_url_parse("a b\x01", nullptr, opaque, ParserState::opaque_path),
            ParseOutcome::ok);
  EXPECT_EQ(opaque.path_serialize(), "a b%01");
}

TEST(BasicUrlParse, WithoutOverrideStartsFromScratch) {
  UrlRecord record = Url::parse("https://old.example/x?y#z")->to_record();
  const UrlRecord base = Url::parse("https://base.example/dir/file")->to_record();
  EXPECT_EQ(basic_url_parse("  ../other\t?q ", &base, record), ParseOutcome::ok);
  EXPECT_EQ(record.serialize(), "https://base.example/other?q");
  EXPECT_EQ(record.serialize(true), "https://base.example/other?q");
  EXPECT_EQ(basic_url_parse("no scheme", nullptr, record), ParseOutcome::failure);
}

TEST(BasicUrlParse, UsernameAndPasswordAreEscaped) {
  UrlRecord record = Url::parse("https://h/")->to_record();
  set_the_username(record, "a@b:c");
  set_the_password(record, "p/w\xC3\xA9");
  EXPECT_EQ(record.serialize(), "https://a%40b%3Ac:p%2Fw%C3%A9@h/");
}

TEST(Url, ErrorsSayWhatFailed) {
  const struct {
    std::string input;
    std::string base;
    std::string message_part;
  } cases[] = {
      {"foo", "", "missing scheme"},
      {"foo", "not a base", "invalid base URL"},
      {"https://exa mple/", "", "forbidden code point"},
      {"https://h:99999/", "", "port out of range"},
      {"https://h:1a/", "", "invalid port"},
      {"https://[1::2::3]/", "", "IPv6"},
      {"https://1.2.3.4.5/", "", "IPv4"},
      {"https://xn--a.\xC3\x9F/", "", "IDNA"},
      {"https://user@/", "", "missing host"},
  };
  for (const auto& c : cases) {
    auto url = c.base.empty() ? Url::parse(c.input) : Url::parse(c.input, c.base);
    ASSERT_FALSE(url.ok()) << c.input;
    EXPECT_NE(url.error().message.find(c.message_part), std::string::npos)
        << c.input << ": " << url.error().message;
    EXPECT_FALSE(Url::can_parse(c.input));
  }
}

TEST(Url, NullAndEmptyComponentsDiffer) {
  auto with_empty = Url::parse("sc:///?#");
  ASSERT_TRUE(with_empty.ok());
  EXPECT_TRUE(with_empty->has_host());
  EXPECT_EQ(with_empty->hostname(), "");
  EXPECT_EQ(with_empty->query(), std::optional<std::string_view>(""));
  EXPECT_EQ(with_empty->fragment(), std::optional<std::string_view>(""));
  EXPECT_EQ(with_empty->search(), "");
  EXPECT_EQ(with_empty->hash(), "");

  auto with_null = Url::parse("sc:/p");
  ASSERT_TRUE(with_null.ok());
  EXPECT_FALSE(with_null->has_host());
  EXPECT_FALSE(with_null->query().has_value());
  EXPECT_FALSE(with_null->fragment().has_value());
  EXPECT_FALSE(with_null->port_number().has_value());

  auto with_port = Url::parse("wss://h:8443/");
  ASSERT_TRUE(with_port.ok());
  EXPECT_EQ(with_port->port_number(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(with_port->port(), "8443");
}

TEST(Url, RecordRoundTripKeepsEveryComponent) {
  for (const char* text : {"https://u:p@h:1/a//b/?q#f", "sc:/.//not-a-host/x", "sc:opaque?q#f",
                           "file:///C:/", "sc://h", "sc:", "sc://h/", "http://[::1]/%2F"}) {
    auto url = Url::parse(text);
    ASSERT_TRUE(url.ok()) << text;
    const UrlRecord record = url->to_record();
    EXPECT_EQ(record.serialize(), url->href()) << text;
    EXPECT_EQ(Url::from_record(record), *url) << text;
  }
}

TEST(Url, PathGetterSkipsTheDotThatGuardsAnEmptyFirstSegment) {
  UrlRecord record;
  record.scheme = "sc";
  record.path = {"", "x"};
  const Url url = Url::from_record(record);
  EXPECT_EQ(url.href(), "sc:/.//x");
  EXPECT_EQ(url.pathname(), "//x");
  EXPECT_EQ(url.to_record().path, record.path);
}

TEST(Url, InvalidUtf8IsReadAsReplacementCharacters) {
  auto url = Url::parse("https://h/\xFF?\xC3#\xE2\x82");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->href(), "https://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(Url::can_parse("https://h\xFF/"));
}

TEST(DomainToAscii, StrictAndLenientOptions) {
  const struct {
    std::string input;
    const char* lenient;  // nullptr for failure
    const char* strict;
  } cases[] = {
      {"Example.COM", "example.com", "example.com"},
      {"a_b.com", "a_b.com", nullptr},      // STD3 rules only when strict
      {"-x.com", "-x.com", nullptr},        // hyphens only when strict
      {"ab--c.com", "ab--c.com", nullptr},  // hyphens in 3rd and 4th position
      {"a..b", "a..b", nullptr},            // empty label: DNS length only when strict
      {"xn--a", "xn--a", nullptr},          // ASCII is lower-cased whatever ToASCII says
      {"\xC3\x9F.de", "xn--zca.de", "xn--zca.de"},
      {"\xE2\x98\x95.example", "xn--53h.example", "xn--53h.example"},
      {"a\xE2\x80\x8D"
       "b",
       nullptr, nullptr},  // ZWJ outside a joining context
      {"\xD9\x8A"
       "a",
       nullptr, nullptr},  // bidi rule
      {"\xEF\xBF\xBD.com", nullptr, nullptr},
      {"a%b.com", nullptr, nullptr},  // forbidden domain code point
      {"", nullptr, nullptr},
      {"\xC3\x9F\xFF", nullptr, nullptr},  // invalid UTF-8 becomes U+FFFD
  };
  for (const auto& c : cases) {
    auto lenient = domain_to_ascii(c.input);
    auto strict = domain_to_ascii(c.input, true);
    if (c.lenient == nullptr) {
      EXPECT_FALSE(lenient.ok()) << c.input << " gave " << (lenient ? *lenient : "");
    } else {
      EXPECT_EQ(lenient.ok() ? *lenient : lenient.error().message, c.lenient) << c.input;
    }
    if (c.strict == nullptr) {
      EXPECT_FALSE(strict.ok()) << c.input << " (strict) gave " << (strict ? *strict : "");
    } else {
      EXPECT_EQ(strict.ok() ? *strict : strict.error().message, c.strict) << c.input;
    }
  }
}

TEST(Host, Ipv6SerializerCompressesTheFirstLongestZeroRun) {
  const struct {
    const char* input;
    const char* host;
  } cases[] = {
      {"[0:0:1:0:0:0:1:0]", "[0:0:1::1:0]"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},
      {"[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]"},  // a single zero is not compressed
      {"[0:0:0:0:0:0:0:0]", "[::]"},
      {"[0:0:0:0:0:0:0:1]", "[::1]"},
      {"[1:0:0:0:0:0:0:0]", "[1::]"},
      {"[00AB:0ffff::]", nullptr},  // five hex digits
      {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
      {"[::1.2.3]", nullptr},
      {"[::1.2.3.04]", nullptr},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(std::string("http://") + c.input + "/");
    if (c.host == nullptr) {
      EXPECT_FALSE(url.ok()) << c.input;
    } else {
      ASSERT_TRUE(url.ok()) << c.input << ": " << url.error().message;
      EXPECT_EQ(url->hostname(), c.host) << c.input;
    }
  }
}

TEST(Host, Ipv4NumberForms) {
  const struct {
    const char* host;
    const char* expected;  // nullptr for failure
  } cases[] = {
      {"0x7f.1", "127.0.0.1"},
      {"0177.0.0.01", "127.0.0.1"},
      {"4294967295", "255.255.255.255"},
      {"4294967296", nullptr},
      {"0x100000000", nullptr},
      {"999999999999999999999999", nullptr},
      {"1.2.3.4.", "1.2.3.4"},
      {"1.2.3.4.5", nullptr},
      {"1.256", "1.0.1.0"},
      {"256.1", nullptr},
      {"0x", "0.0.0.0"},
      {"09", nullptr},
      {"example.0x", nullptr},  // ends in a number, so it must be a valid address
      {"example.09a", "example.09a"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(std::string("http://") + c.host + "/");
    if (c.expected == nullptr) {
      EXPECT_FALSE(url.ok()) << c.host << " gave " << (url ? url->href() : "");
    } else {
      ASSERT_TRUE(url.ok()) << c.host << ": " << url.error().message;
      EXPECT_EQ(url->hostname(), c.expected) << c.host;
    }
  }
}

TEST(Url, ParsingIsThreadSafe) {
  const std::vector<std::string> inputs = {"https://\xC3\x9F.example/a", "https://faß.de/",
                                           "http://\xE2\x98\x95.example/?q#f",
                                           "https://xn--zca.com/", "http://[::1]:8080/"};
  std::vector<std::string> expected;
  for (const auto& input : inputs)
    expected.push_back(Url::parse(input)->href());

  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          auto url = Url::parse(inputs[i]);
          if (!url || url->href() != expected[i]) ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace zen::web
