/*
 * Runs the generated bridge and page scripts in a Node process and checks, from C++, the JSON
 * record that the process prints. with_scripts puts the real scripts into a probe's placeholders,
 * testing::run_node executes the result, and the tests compare what comes back. The steps of the
 * main probe share one list of posted messages and one replaceable answer function, so their order
 * matters: the expected counts and replies depend on what ran earlier. The second probe leaves the
 * bridge out to see how a call ends without it. Where Node cannot be run, both tests are skipped.
 */
#include "app/app_config.h"
#include "app/page_bootstrap.h"
#include "host_test_support.h"

namespace mirvak {
namespace {

// Runs both bootstrap scripts in Node, the bridge world's against a stand-in for WebKit's
// message handler, and reports what a page would observe. In the webview the two scripts run in
// separate worlds that share only the document; here they share one global, and the handler is
// removed before the page's script runs, as the page's world never has it. The stand-in's
// answer is swapped per step to play the host's replies.
constexpr const char* page_probe = R"JS(
const seen = {};
const posted = [];
let answer = (message) => Promise.resolve(JSON.stringify({ echoed: JSON.parse(message.call).cmd }));
globalThis.window = globalThis;
window.top = window;
globalThis.document = new EventTarget();
globalThis.location = { href: "app://localhost/index.html" };
window.webkit = { messageHandlers: { mirvak: { postMessage: (message) => { posted.push(message); return answer(message); } } } };
BRIDGE
delete window.webkit;
BOOTSTRAP
const outcome = (promise) => promise.then(
  (value) => ({ resolved: value }),
  (error) => ({ isError: error instanceof Error, message: error.message }));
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
seen.posted = posted.slice();

const cyclic = { name: "loop" };
cyclic.self = cyclic;
let deep = {};
for (let i = 0; i < 100000; i++) deep = { deep };
seen.refused = {};
for (const [name, args] of Object.entries({
  function: { value: () => 1 },
  symbol: { value: Symbol("s") },
  bigint: { value: 10n },
  cycle: { record: cyclic },
  deep: { deep },
  map: { value: new Map([["a", 1]]) },
  oversized: { payload: "x".repeat(2 * 1024 * 1024) },
})) {
  seen.refused[name] = await outcome(host.invoke("event.emit", args));
}
seen.postedAfterRefusals = posted.length;

await host.invoke("event.emit", { payload: "a\uD800b", when: new Date(Date.UTC(2026, 0, 2)), list: [undefined, NaN] });
seen.cleaned = JSON.parse(posted[posted.length - 1].call).args;

answer = () => Promise.reject("Unknown command: nope");
seen.textRejection = await outcome(host.invoke("nope"));
answer = () => Promise.reject({ name: "Error", message: "Command fails failed: disk full" });
seen.errorLikeRejection = await outcome(host.invoke("fails"));
answer = () => { throw new TypeError("The object can not be cloned."); };
seen.throwingPost = await outcome(host.invoke("sql.execute"));
answer = () => Promise.resolve("{not json");
seen.unreadableAnswer = await outcome(host.invoke("app.info"));
process.stdout.write(JSON.stringify(seen));
)JS";

// The page's world alone: no bridge world has taken the call.
constexpr const char* no_bridge_probe = R"JS(
globalThis.window = globalThis;
globalThis.document = new EventTarget();
BOOTSTRAP
const answer = await window.__MIRVAK_HOST__.invoke("app.info").then(() => "resolved", (error) => error.message);
process.stdout.write(JSON.stringify(answer));
)JS";

// Takes the probe by value and edits that copy. The BOOTSTRAP marker must be present, since
// replace throws on a position that was not found, whereas BRIDGE is optional. The second search
// also sees the inserted bridge script, so that script must not contain the word BOOTSTRAP itself.
std::string with_scripts(std::string probe, const AppConfig& config)
{
    // The newline in the search text makes sure the marker ends its line; only the six letters are
    // replaced, so the newline stays.
    if (auto at = probe.find("BRIDGE\n"); at != std::string::npos)
        probe.replace(at, 6, bridge_world_script());
    probe.replace(probe.find("BOOTSTRAP"), 9, page_bootstrap_script(config, "chat-window"));
    return probe;
}

TEST(PageBootstrap, GivesThePageAFrozenHostWhoseInvokeSpeaksTheBridge)
{
    auto config = make_app_config();
    // Values that would break out of a naively quoted literal, or name another placeholder.
    config.product_name = "Mirvak \"</script>\u2028\\@BUILD@";
    // A known value, so that the probe's attempt to overwrite serviceBaseUrl would show in the
    // record.
    config.build.service_base_url = "https://service.example/mvc";

    auto output = testing::run_node(with_scripts(page_probe, config));
    if (!output)
        GTEST_SKIP() << "Node is not installed";
    // Parsing without exceptions yields a discarded value on bad input, so the assertion below can
    // print the raw output when the script died or wrote something else.
    auto seen = Json::parse(*output, nullptr, false);
    ASSERT_FALSE(seen.is_discarded()) << *output;

    EXPECT_EQ(seen["label"], "chat-window");
    // The product name has to survive quoting unchanged, with its quote, closing tag, U+2028,
    // backslash and "@BUILD@" all intact.
    EXPECT_EQ(seen["app"],
        (Json { { "name", config.product_name }, { "version", "1.1.7" }, { "identifier", "com.mirvak.local" } }));
    // The probe stores the build object itself and serialises it at the very end, after trying to
    // write to it, so this comparison also shows that the write had no effect.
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

    // The probe's default answer is JSON text naming the command. Getting an object here shows
    // that invoke parses the reply before it resolves.
    EXPECT_EQ(seen["plain"], (Json { { "resolved", { { "echoed", "app.info" } } } }));
    EXPECT_EQ(seen["withArgs"], (Json { { "resolved", { { "echoed", "window.close" } } } }));
    // The host hears the frame's own address and the call as JSON text.
    EXPECT_EQ(seen["posted"],
        (Json {
            { { "page", "app://localhost/index.html" }, { "call", R"({"cmd":"app.info","args":{}})" } },
            { { "page", "app://localhost/index.html" }, { "call", R"({"cmd":"window.close","args":{"label":"wizard"}})" } },
        }));

    // Matches the record that the probe's outcome helper makes for a rejection. Requiring isError
    // means a page gets a real Error even when the host rejected with plain text.
    auto rejected_with = [](const std::string& message) { return Json { { "isError", true }, { "message", message } }; };
    // Every call settles, and what cannot be sent is never posted.
    struct Refusal {
        const char* name;
        const char* why;
    };
    // Each reason is specific, so a record nested 100000 levels must hit the 64-level limit rather
    // than overflow the stack, and a cycle must be told apart from mere depth. The oversized
    // payload is 2 MiB of text against the 1 MiB limit.
    for (auto [name, why] : {
             Refusal { "function", "a function cannot be sent to the host" },
             Refusal { "symbol", "a Symbol cannot be sent to the host" },
             Refusal { "bigint", "a BigInt cannot be sent to the host; send it as text" },
             Refusal { "cycle", "the arguments refer to themselves" },
             Refusal { "deep", "the arguments are nested more than 64 levels deep" },
             Refusal { "map", "only text, numbers, true/false, null, lists and plain records can be sent to the host" },
             Refusal { "oversized", "a host call may carry at most 1 MiB" },
         })
        EXPECT_EQ(seen["refused"][name], rejected_with(std::string("Command event.emit cannot be sent: ") + why)) << name;
    // The two calls made before the refusals are still the only ones posted; the seven refused
    // calls added nothing.
    EXPECT_EQ(seen["postedAfterRefusals"], 2);
    // The lone surrogate U+D800 turns into U+FFFD, whose UTF-8 bytes are EF BF BD. The literal is
    // split before "b" because that letter would otherwise be read as part of the hex escape. The
    // date becomes ISO text (month 0 is January), and undefined and NaN inside a list become null,
    // which keeps the list's length.
    EXPECT_EQ(seen["cleaned"],
        (Json { { "payload", "a\xEF\xBF\xBD"
                             "b" },
            { "when", "2026-01-02T00:00:00.000Z" }, { "list", { nullptr, nullptr } } }));

    EXPECT_EQ(seen["textRejection"], rejected_with("Unknown command: nope"));
    EXPECT_EQ(seen["errorLikeRejection"], rejected_with("Command fails failed: disk full"));
    // Here the handler throws at once instead of returning a promise, and the page must still see
    // a rejection with the same message.
    EXPECT_EQ(seen["throwingPost"], rejected_with("The object can not be cloned."));
    // A reply that is not valid JSON rejects with a fixed message instead of resolving with the
    // raw text.
    EXPECT_EQ(seen["unreadableAnswer"], rejected_with("The host's answer could not be read"));
}

// Without the bridge script invoke must still reject; a promise left pending would keep the probe
// from ever printing its answer.
TEST(PageBootstrap, ACallNobodyTakesStillSettles)
{
    auto output = testing::run_node(with_scripts(no_bridge_probe, make_app_config()));
    if (!output)
        GTEST_SKIP() << "Node is not installed";
    // The probe prints its answer with JSON.stringify, so the expected text includes the
    // surrounding quotes.
    EXPECT_EQ(*output, R"("The host bridge is not available")");
}

}
}
