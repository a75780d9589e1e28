#include "app/app_config.h"
#include "app/page_bootstrap.h"
#include "host_test_support.h"

namespace mirvak {
namespace {

// Runs the bootstrap in Node against a stand-in for WebKit's message handler and reports what a
// page would observe. The stand-in's answer is swapped per step to play the host's replies.
constexpr const char* page_probe = R"JS(
const seen = {};
const posted = [];
let answer = (message) => Promise.resolve({ echoed: message.cmd });
globalThis.window = {
  webkit: { messageHandlers: { mirvak: { postMessage: (message) => { posted.push(message); return answer(message); } } } },
};
const outcome = (promise) => promise.then(
  (value) => ({ resolved: value }),
  (error) => ({ isError: error instanceof Error, message: error.message }));
BOOTSTRAP
const host = window.__MIRVAK_HOST__;
seen.label = host.label;
seen.app = host.app;
seen.build = host.build;
seen.frozen = Object.isFrozen(host) && Object.isFrozen(host.app) && Object.isFrozen(host.build);
try { window.__MIRVAK_HOST__ = {}; } catch {}
try { host.build.serviceBaseUrl = "https://attacker.example"; } catch {}
seen.unchanged = window.__MIRVAK_HOST__ === host && host.build.serviceBaseUrl === seen.build.serviceBaseUrl;
seen.plain = await outcome(host.invoke("app.info"));
seen.withArgs = await outcome(host.invoke("window.close", { label: "wizard" }));
seen.posted = posted;
answer = () => Promise.reject("Unknown command: nope");
seen.textRejection = await outcome(host.invoke("nope"));
answer = () => Promise.reject({ name: "Error", message: "Command fails failed: disk full" });
seen.errorLikeRejection = await outcome(host.invoke("fails"));
answer = () => { throw new TypeError("The object can not be cloned."); };
seen.throwingPost = await outcome(host.invoke("sql.execute", { values: [() => 1] }));
delete window.webkit;
seen.noBridge = await outcome(host.invoke("app.info"));
process.stdout.write(JSON.stringify(seen));
)JS";

TEST(PageBootstrap, GivesThePageAFrozenHostWhoseInvokeSpeaksTheBridge)
{
    auto config = make_app_config();
    // Values that would break out of a naively quoted literal.
    config.product_name = "Mirvak \"</script>\u2028\\";
    config.build.service_base_url = "https://service.example/mvc";
    std::string probe = page_probe;
    probe.replace(probe.find("BOOTSTRAP"), 9, page_bootstrap_script(config, "chat-window"));

    auto output = testing::run_node(probe);
    if (!output)
        GTEST_SKIP() << "Node is not installed";
    auto seen = Json::parse(*output, nullptr, false);
    ASSERT_FALSE(seen.is_discarded()) << *output;

    EXPECT_EQ(seen["label"], "chat-window");
    EXPECT_EQ(seen["app"],
        (Json { { "name", config.product_name }, { "version", "1.1.7" }, { "identifier", "com.mirvak.local" } }));
    EXPECT_EQ(seen["build"],
        (Json {
            { "twitchIdentityUrl", config.build.twitch_identity_url },
            { "twitchHelixUrl", config.build.twitch_helix_url },
            { "twitchEventSubUrl", config.build.twitch_eventsub_url },
            { "twitchEmoteUrl", config.build.twitch_emote_url },
            { "twitchConsoleUrl", config.build.twitch_console_url },
            { "serviceBaseUrl", "https://service.example/mvc" },
            { "updatePublicKey", config.build.update_public_key },
        }));
    EXPECT_EQ(seen["frozen"], true);
    EXPECT_EQ(seen["unchanged"], true);

    EXPECT_EQ(seen["plain"], (Json { { "resolved", { { "echoed", "app.info" } } } }));
    EXPECT_EQ(seen["withArgs"], (Json { { "resolved", { { "echoed", "window.close" } } } }));
    EXPECT_EQ(seen["posted"][0], (Json { { "cmd", "app.info" }, { "args", Json::object() } }));
    EXPECT_EQ(seen["posted"][1], (Json { { "cmd", "window.close" }, { "args", { { "label", "wizard" } } } }));

    auto rejected_with = [](const char* message) { return Json { { "isError", true }, { "message", message } }; };
    EXPECT_EQ(seen["textRejection"], rejected_with("Unknown command: nope"));
    EXPECT_EQ(seen["errorLikeRejection"], rejected_with("Command fails failed: disk full"));
    EXPECT_EQ(seen["throwingPost"], rejected_with("The object can not be cloned."));
    EXPECT_EQ(seen["noBridge"], rejected_with("The host bridge is not available"));
}

}
}
