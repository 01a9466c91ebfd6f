// Decoding of the bridge's messages: the page's payload, and where the calling frame is.
#include <gtest/gtest.h>

#include "shell/bridge.h"

namespace {

using zen::shell::classify_caller;
using zen::shell::decode_bridge_payload;

TEST(BridgePayload, Decodes) {
  struct Case {
    const char* payload;
    std::string_view key;
    const char* args;
  } cases[] = {
      {R"({"id":1,"cmd":"plugin:notification|notify","args":{"options":{"title":"t"}}})",
       "plugin:notification|notify", R"({"options":{"title":"t"}})"},
      {R"({"cmd":"k"})", "k", "{}"},
      {R"({"cmd":"k","args":null})", "k", "{}"},
      {R"({"cmd":"","args":{}})", "", "{}"},
      {R"({"cmd":"a","cmd":"b"})", "b", "{}"},
      {R"(  {"args":{"x":[1,2]},"cmd":"k","extra":true}  )", "k", R"({"x":[1,2]})"},
      // Escapes arrive decoded, and no character is special.
      {R"({"cmd":"x\"<\/script>\u2028\u0000é😀\ud83d\ude00"})",
       std::string_view("x\"</script>\xe2\x80\xa8\0é😀😀", 25), "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto request = decode_bridge_payload(c.payload);
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->key, c.key);
    EXPECT_EQ(request->args, nlohmann::json::parse(c.args));
  }
}

TEST(BridgePayload, Errors) {
  struct Case {
    std::string_view payload;
    const char* error;
  } cases[] = {
      {"", "invalid bridge message: not valid JSON"},
      {"not json", "invalid bridge message: not valid JSON"},
      {R"(["cmd","k"])", "invalid bridge message: not a JSON object"},
      {R"("cmd")", "invalid bridge message: not a JSON object"},
      {R"({"cmd":"k")", "invalid bridge message: not valid JSON"},
      {R"({"cmd":"k"} trailing)", "invalid bridge message: not valid JSON"},
      {R"({"cmd":"\ud800"})", "invalid bridge message: not valid JSON"},
      {"{\"cmd\":\"\xff\"}", "invalid bridge message: not valid JSON"},
      {std::string_view("{\"cmd\":\"k\"}\0", 12), "invalid bridge message: not valid JSON"},
      {R"({})", "invalid bridge message: cmd must be a string"},
      {R"({"cmd":null})", "invalid bridge message: cmd must be a string"},
      {R"({"cmd":42})", "invalid bridge message: cmd must be a string"},
      {R"({"cmd":["k"]})", "invalid bridge message: cmd must be a string"},
      {R"({"cmd":"k","args":5})", "invalid bridge message: args must be an object"},
      {R"({"cmd":"k","args":"{}"})", "invalid bridge message: args must be an object"},
      {R"({"cmd":"k","args":[]})", "invalid bridge message: args must be an object"},
      {R"({"cmd":"k","args":false})", "invalid bridge message: args must be an object"},
  };
  for (const auto& c : cases) {
    auto request = decode_bridge_payload(c.payload);
    ASSERT_FALSE(request) << c.payload;
    EXPECT_EQ(request.error().message, c.error) << c.payload;
  }
}

TEST(BridgePayload, DeepNestingIsNoCrash) {
  constexpr std::size_t kDepth = 200000;
  const std::string open = R"({"cmd":"k","args":{"a":)" + std::string(kDepth, '[');
  EXPECT_FALSE(decode_bridge_payload(open));
  // Complete, it decodes; reading and freeing it must not exhaust the stack either.
  auto request = decode_bridge_payload(open + std::string(kDepth, ']') + "}}");
  ASSERT_TRUE(request) << request.error().message;
  EXPECT_TRUE(request->args["a"].is_array());
}

TEST(CallerFrame, Classifies) {
  enum Kind { local, remote, untrusted };
  struct Case {
    const char* origin;
    const char* url;
    Kind kind;
  } cases[] = {
      {"zentrova-app://localhost", "zentrova-app://localhost/splash.html", local},
      {"zentrova-app://localhost", "zentrova-app://localhost/", local},
      {"zentrova-app://localhost", "zentrova-app://localhost/a/b?c#d", local},
      {"https://zentrova.ai", "https://zentrova.ai/chat?x=1#frag", remote},
      {"https://localhost:8443", "https://localhost:8443/", remote},
      {"https://localhost:8443", "https://localhost:8443/t/x.html?label=a", remote},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/t/frame.html", remote},
      // A srcdoc or about:blank frame carries its parent's origin, not its URL's.
      {"https://zentrova.ai", "about:srcdoc", untrusted},
      {"https://zentrova.ai", "about:blank", untrusted},
      {"zentrova-app://localhost", "about:blank", untrusted},
      // A sandboxed frame has an opaque origin whatever its URL.
      {"null", "https://zentrova.ai/chat", untrusted},
      {"null", "zentrova-app://localhost/splash.html", untrusted},
      // An engine origin that does not agree with the URL is not believed either way.
      {"https://zentrova.ai", "https://evil.example/", untrusted},
      {"https://evil.example", "https://zentrova.ai/", untrusted},
      {"https://zentrova.ai:443", "https://zentrova.ai/", untrusted},
      {"zentrova-app://localhost", "https://zentrova.ai/", untrusted},
      {"zentrova-app://localhost", "zentrova-app://other/splash.html", untrusted},
      {"zentrova-app://localhost", "zentrova-app://localhost:1/splash.html", untrusted},
      {"zentrova-app://other", "zentrova-app://other/splash.html", untrusted},
      {"https://zentrova.ai", "blob:https://zentrova.ai/0f9c", remote},
      {"", "", untrusted},
      {"https://zentrova.ai", "not a url", untrusted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " " + c.url);
    auto frame = classify_caller(c.origin, c.url);
    EXPECT_EQ(frame.local, c.kind == local);
    EXPECT_EQ(frame.url.has_value(), c.kind == remote);
    if (frame.url) {
      EXPECT_EQ(frame.url->href(), c.url);
    }
    auto origin = zen::shell::call_origin(frame, "main");
    EXPECT_EQ(origin.window, "main");
    EXPECT_EQ(origin.webview, "main");
    EXPECT_EQ(origin.url != nullptr, c.kind == remote);
  }
}

}  // namespace
