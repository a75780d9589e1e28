/*
 * Checks event delivery in three stages: the script text that delivery_script builds, the queueing
 * of emit and emit_to until the platform runs its posted tasks, and the effect of the script in a
 * JavaScript engine. detail_from undoes the wrapping, so the C++ cases compare JSON values and not
 * their spelling. The last case runs under Node and is skipped where Node is not installed.
 */
#include "app/event_bus.h"
#include "host_test_support.h"

#include <thread>

namespace mirvak {
namespace {

// The script has the form window.dispatchEvent(new CustomEvent("mirvak:host-event",
// { detail: JSON.parse(<literal>) })); this recovers the detail the page would get.
Json detail_from(const std::string& script)
{
    const std::string head = "window.dispatchEvent(new CustomEvent(\"mirvak:host-event\", { detail: JSON.parse(";
    const std::string tail = ") }))";
    EXPECT_TRUE(script.starts_with(head)) << script;
    EXPECT_TRUE(script.ends_with(tail)) << script;
    std::string literal = script.substr(head.size(), script.size() - head.size() - tail.size());
    // The literal is a JSON string whose text is JSON again, hence two passes: the inner parse
    // yields the text, the outer one the detail object.
    return Json::parse(Json::parse(literal).get<std::string>());
}

struct PayloadCase {
    const char* title;
    Json payload;
};

class DeliveryScript : public ::testing::TestWithParam<PayloadCase> { };

TEST_P(DeliveryScript, CarriesThePayloadUnchangedInPlainAscii)
{
    auto script = EventBus::delivery_script("oauth-callback", GetParam().payload);
    // As unsigned char, a UTF-8 byte such as 0xC3 shows up as 195 in the failure text, not as a
    // negative number.
    for (unsigned char c : script)
        ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(c) << " in " << script;
    EXPECT_EQ(detail_from(script), (Json { { "event", "oauth-callback" }, { "payload", GetParam().payload } }));
}

INSTANTIATE_TEST_SUITE_P(EventBus, DeliveryScript,
    ::testing::Values(PayloadCase { "query_string", "code=abc&scope=chat%3Aread&state=x" },
        PayloadCase { "quotes", "say \"hi\" and 'bye'" },
        PayloadCase { "newlines_and_backslashes", "line 1\nline 2\r\n\\n is not a newline" },
        PayloadCase { "line_separators", "a\u2028b\u2029c" },
        PayloadCase { "closing_script_tag", "</script><script>alert(1)</script>" },
        PayloadCase { "non_latin", "Grüße 🎉 日本" },
        PayloadCase { "record", { { "label", "chat-window" }, { "error", "gone \")\n" } } },
        PayloadCase { "null", nullptr }),
    [](const auto& info) { return std::string(info.param.title); });

TEST(EventBus, InvalidUtf8IsReplacedInsteadOfThrowing)
{
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. Each becomes its own U+FFFD, and the
    // readable text before them is kept.
    std::string broken = "code=\xff\xfe";
    std::string script;
    ASSERT_NO_THROW(script = EventBus::delivery_script("oauth-callback", broken));
    EXPECT_EQ(detail_from(script)["payload"], "code=\uFFFD\uFFFD");
}

TEST(EventBus, DeliversOnTheMainThreadToAllPagesOrOneWindow)
{
    testing::FakePlatform platform;
    EventBus events(platform);
    // Joining the thread before emit_to fixes the order of the two queued tasks, which the indexes
    // 0 and 1 below rely on.
    std::thread([&events] { events.emit("oauth-callback", "code=abc"); }).join();
    events.emit_to("chat-window", "chat-moved", { { "dock", "right" } });
    EXPECT_TRUE(platform.scripts.empty()) << "nothing may run before the main loop takes the task";

    platform.run_posted();
    ASSERT_EQ(platform.scripts.size(), 2u);
    // An empty label addresses all pages.
    EXPECT_EQ(platform.scripts[0].label, "");
    EXPECT_EQ(detail_from(platform.scripts[0].script), (Json { { "event", "oauth-callback" }, { "payload", "code=abc" } }));
    EXPECT_EQ(platform.scripts[1].label, "chat-window");
    EXPECT_EQ(detail_from(platform.scripts[1].script)["payload"], (Json { { "dock", "right" } }));
}

TEST(EventBus, ThePageReceivesTheEventAsACustomEvent)
{
    Json payload = { { "text", "</script>\u2028\"quoted\"\n" }, { "n", 3 } };
    auto output = testing::run_node(
        "const seen = [];\n"
        "globalThis.window = { dispatchEvent: (event) => seen.push({ type: event.type, detail: event.detail }) };\n"
        + EventBus::delivery_script("mirvak://window-error", payload)
        + ";\nprocess.stdout.write(JSON.stringify(seen));\n");
    if (!output)
        GTEST_SKIP() << "Node is not installed";
    // Parsed without exceptions: run_node mixes error output into what it returns, so a failing
    // script gives text that is not JSON, and the assertion below prints it.
    auto seen = Json::parse(*output, nullptr, false);
    ASSERT_FALSE(seen.is_discarded()) << *output;
    Json expected = Json::object();
    expected["type"] = "mirvak:host-event";
    expected["detail"] = { { "event", "mirvak://window-error" }, { "payload", payload } };
    EXPECT_EQ(seen, Json::array({ expected }));
}

}
}
