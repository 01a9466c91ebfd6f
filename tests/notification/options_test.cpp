// The notification options a page sends, and the sound rule.
#include <gtest/gtest.h>

#include "services/notification.h"

namespace {

using nlohmann::json;
using zen::services::decode_notification_options;
using zen::services::sound_for;

// Each recognized key with a value of its kind, and values of other kinds.
struct KeyCase {
  const char* key;
  const char* good;
  std::vector<const char*> bad;
};

const KeyCase kKeys[] = {
    {"title", R"("t")", {"42", "true", "{}", R"(["t"])"}},
    {"body", R"("")", {"0", "false", "[]"}},
    {"sound", R"("bell")", {"1", "{}"}},
    {"id",
     "-2147483648",
     {R"("7")", "1.5", "2147483648", "-2147483649", "18446744073709551615", "true"}},
    {"channelId", R"("c")", {"1", "[]"}},
    {"schedule", R"({"at":{"date":"2030-01-01"}})", {R"("tomorrow")", "[]", "3"}},
    {"largeBody", R"("l")", {"{}"}},
    {"summary", R"("s")", {"false"}},
    {"actionTypeId", R"("a")", {"1"}},
    {"group", R"("g")", {"[]"}},
    {"groupSummary", "true", {R"("yes")", "1", "0"}},
    {"inboxLines", R"(["a","b"])", {R"("a")", R"(["a",1])", R"([null])", "{}"}},
    {"icon", R"("https://zentrova.ai/i.png")", {"{}"}},
    {"largeIcon", R"("L")", {"5"}},
    {"iconColor", R"("#ffffff")", {"16777215"}},
    {"attachments", R"([{"id":"a","url":"file:///x"}])", {R"({"id":"a"})", R"([{}, "x"])", "[1]"}},
    {"extra", R"({"any":[1,"x",null]})", {R"("x")", "[]", "1"}},
    {"ongoing", "false", {"null_is_absent", R"("false")"}},
    {"autoCancel", "true", {"1"}},
    {"silent", "false", {R"("")"}},
};

TEST(NotificationOptions, EveryRecognizedKeyChecksItsKind) {
  ASSERT_EQ(std::size(kKeys), 20u);
  for (const auto& k : kKeys) {
    SCOPED_TRACE(k.key);
    EXPECT_TRUE(decode_notification_options(json{{k.key, json::parse(k.good)}}));
    for (const char* bad : k.bad) {
      if (std::string_view(bad) == "null_is_absent") {
        EXPECT_TRUE(decode_notification_options(json{{k.key, nullptr}}));
        continue;
      }
      auto decoded = decode_notification_options(json{{k.key, json::parse(bad)}});
      ASSERT_FALSE(decoded) << bad;
      EXPECT_EQ(decoded.error().message,
                std::string("invalid type for notification option `") + k.key + "`");
    }
  }
}

TEST(NotificationOptions, AllKeysTogether) {
  json all = json::object();
  for (const auto& k : kKeys)
    all[k.key] = json::parse(k.good);
  auto decoded = decode_notification_options(all);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->title, "t");
  EXPECT_EQ(decoded->body, "");
  EXPECT_EQ(decoded->sound, "bell");
  // One wrong value among good ones fails the whole request.
  all["silent"] = "no";
  EXPECT_FALSE(decode_notification_options(all));
}

TEST(NotificationOptions, TitleBodySound) {
  struct Case {
    const char* options;
    std::optional<std::string> title, body, sound;
  } cases[] = {
      {R"({})", {}, {}, {}},
      {R"({"title":"New message","body":"Hello from Zentrova"})",
       "New message",
       "Hello from Zentrova",
       {}},
      // An empty title is a title; only an absent one falls back to the product name.
      {R"({"title":""})", "", {}, {}},
      // null is how an absent value may arrive.
      {R"({"title":null,"body":null,"sound":null})", {}, {}, {}},
      {R"({"sound":"NSUserNotificationDefaultSoundName"})",
       {},
       {},
       "NSUserNotificationDefaultSoundName"},
      // Keys outside the twenty are ignored, whatever they hold; keys are exact texts.
      {R"({"Title":5,"BODY":[],"requireInteraction":true,"title":"t"})", "t", {}, {}},
      {R"({"title":"\u0000</script>\u2028😀"})",
       std::string("\0</script>\xe2\x80\xa8😀", 17),
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    auto decoded = decode_notification_options(json::parse(c.options));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->title, c.title);
    EXPECT_EQ(decoded->body, c.body);
    EXPECT_EQ(decoded->sound, c.sound);
  }
}

TEST(NotificationOptions, NotAnObject) {
  for (const char* text : {"null", "[]", R"("title")", "42", "true"}) {
    auto decoded = decode_notification_options(json::parse(text));
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error().message, "options must be an object");
  }
}

TEST(SoundRule, Table) {
  const std::string kDefault(zen::shell::NativeNotification::kDefaultSound);
  struct Case {
    std::optional<std::string> sound;
    std::string played;
  } cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"NSUserNotificationDefaultSoundName", kDefault},
      {"nsusernotificationdefaultsoundname", "nsusernotificationdefaultsoundname"},
      {"NSUserNotificationDefaultSoundName ", "NSUserNotificationDefaultSoundName "},
      {"bell", "bell"},
      {"message-new-instant", "message-new-instant"},
      {" ", " "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sound_for(c.sound), c.played) << c.sound.value_or("<absent>");
  }
}

}  // namespace
