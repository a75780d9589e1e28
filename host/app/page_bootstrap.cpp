/*
 * Builds the two scripts that link a page to the host. The first defines __MIRVAK_HOST__ in the
 * page's world; its invoke() reduces the arguments to plain data, files the promise under a new id
 * and sends a call event. The second, in the bridge world, cancels that event to claim it, posts
 * the text to the WebKit message handler and sends the answer back under the same id, which
 * settles the promise. Both must run in the same document, and the bridge's listener must be in
 * place before the first call, or invoke() rejects it.
 */
#include "app/page_bootstrap.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace mirvak {

namespace {

// Every value enters the script as a JSON literal (ASCII only), so no label, title or address
// can break out of its place in the code.
std::string literal(const nlohmann::json& value)
{
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Fills the @NAME@ places of a script in one pass, so a value that happens to contain another
// place's name is never filled in a second time.
std::string fill(std::string_view script, std::initializer_list<std::pair<std::string_view, std::string>> values)
{
    std::string out;
    out.reserve(script.size());
    // Text already handled is cut from the front of `script` while results go to `out`, so filled
    // values are never scanned. Both branches that go on cut at least one character, which ends
    // the loop.
    while (!script.empty()) {
        const auto open = script.find('@');
        const auto close = open == std::string_view::npos ? open : script.find('@', open + 1);
        // Fewer than two '@' are left, so no further place can follow and the rest is copied as it
        // is.
        if (close == std::string_view::npos) {
            out += script;
            break;
        }
        const std::string_view name = script.substr(open + 1, close - open - 1);
        const auto* value = std::find_if(values.begin(), values.end(), [&](const auto& entry) { return entry.first == name; });
        if (value == values.end()) {
            // Not a known place: only the text before the second '@' is copied, as that sign may
            // open a real one. In "a@b @LABEL@" the first name read is "b ", so "a@b " is copied
            // and the search resumes at "@LABEL@".
            out += script.substr(0, close);
            script.remove_prefix(close);
            continue;
        }
        out += script.substr(0, open);
        out += value->second;
        // Drops the closing '@' as well: with the value 8, "= @MAX_DEPTH@;" becomes "= 8;".
        script.remove_prefix(close + 1);
    }
    return out;
}

// Calls travel from the page's world to the bridge world as "<id>:<JSON text>" in the detail
// of a "mirvak:bridge-call" event; answers come back as "<id>:1:<JSON text>" or
// "<id>:0:<error text>" in a "mirvak:bridge-reply" event. Only strings cross: objects would be
// copied between the worlds anyway, and text is what the host reads.
//
// Before anything is posted the arguments are reduced to plain JSON data. What JSON.stringify
// would silently drop or choke on (a function, a Symbol, a page element, a structure that
// refers to itself or nests without end) is refused with a text that says why, so every call
// settles; a lone UTF-16 surrogate, which has no UTF-8 form, becomes U+FFFD.
constexpr std::string_view main_world_template = R"JS((() => {
  "use strict";
  const MAX_BYTES = @MAX_BYTES@;
  const MAX_DEPTH = @MAX_DEPTH@;
  const doc = document;
  const pending = new Map();
  let lastId = 0;
  const wellFormed = (text) => typeof text.toWellFormed === "function"
    ? text.toWellFormed()
    : text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD");
  const isPlain = (value) => {
    const prototype = Object.getPrototypeOf(value);
    return prototype === Object.prototype || prototype === null;
  };
  const isPageObject = (value) => (typeof Node === "function" && value instanceof Node)
    || (typeof Window === "function" && value instanceof Window);
  const plain = (value, depth, open, budget) => {
    switch (typeof value) {
    case "string":
      // Counted before any copy is made, so an oversized text costs nothing but this check.
      budget.left -= value.length;
      if (budget.left < 0) throw new TypeError("a host call may carry at most 1 MiB");
      return wellFormed(value);
    case "number": return Number.isFinite(value) ? value : null;
    case "boolean": return value;
    case "undefined": return undefined;
    case "function": throw new TypeError("a function cannot be sent to the host");
    case "symbol": throw new TypeError("a Symbol cannot be sent to the host");
    case "bigint": throw new TypeError("a BigInt cannot be sent to the host; send it as text");
    }
    if (value === null) return null;
    if (depth >= MAX_DEPTH) throw new TypeError("the arguments are nested more than " + MAX_DEPTH + " levels deep");
    if (isPageObject(value)) throw new TypeError("a page element or window cannot be sent to the host");
    if (typeof value.toJSON === "function") return plain(value.toJSON(), depth, open, budget);
    if (!Array.isArray(value) && !isPlain(value)) {
      throw new TypeError("only text, numbers, true/false, null, lists and plain records can be sent to the host");
    }
    if (open.has(value)) throw new TypeError("the arguments refer to themselves");
    open.add(value);
    let copy;
    if (Array.isArray(value)) {
      copy = [];
      for (let i = 0; i < value.length; i++) {
        const item = plain(value[i], depth + 1, open, budget);
        copy.push(item === undefined ? null : item);
      }
    } else {
      copy = {};
      for (const key of Object.keys(value)) {
        budget.left -= key.length;
        const item = plain(value[key], depth + 1, open, budget);
        if (item !== undefined) copy[wellFormed(key)] = item;
      }
    }
    open.delete(value);
    return copy;
  };
  const utf8Length = (text) => {
    if (text.length > MAX_BYTES || text.length * 3 <= MAX_BYTES) return text.length;
    return new TextEncoder().encode(text).length;
  };
  doc.addEventListener("mirvak:bridge-reply", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const first = detail.indexOf(":");
    const second = detail.indexOf(":", first + 1);
    if (first < 1 || second < 0) return;
    const id = Number(detail.slice(0, first));
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    const text = detail.slice(second + 1);
    if (detail.slice(first + 1, second) !== "1") {
      entry.reject(new Error(text));
      return;
    }
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      entry.reject(new Error("The host's answer could not be read"));
      return;
    }
    entry.resolve(value);
  });
  const host = Object.freeze({
    label: @LABEL@,
    app: Object.freeze(@APP@),
    build: Object.freeze(@BUILD@),
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        let text;
        try {
          const plainArgs = plain(args === undefined || args === null ? {} : args, 0, new Set(), { left: MAX_BYTES });
          text = JSON.stringify({ cmd: String(cmd), args: plainArgs === undefined ? {} : plainArgs });
        } catch (error) {
          reject(new Error("Command " + String(cmd) + " cannot be sent: " + (error && error.message ? error.message : String(error))));
          return;
        }
        if (utf8Length(text) > MAX_BYTES) {
          reject(new Error("Command " + String(cmd) + " cannot be sent: a host call may carry at most 1 MiB"));
          return;
        }
        const id = ++lastId;
        pending.set(id, { resolve, reject });
        // A listener in the bridge world takes the call by cancelling the event; an event nobody
        // took means there is no bridge, and the call must still settle.
        const taken = !doc.dispatchEvent(new CustomEvent("mirvak:bridge-call", { detail: id + ":" + text, cancelable: true }));
        if (!taken && pending.delete(id)) reject(new Error("The host bridge is not available"));
      });
    },
  });
  Object.defineProperty(window, "__MIRVAK_HOST__", {
    value: host, writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

// Leaves quietly in a sub-frame or without a message handler; the call event then stays
// uncancelled and invoke() rejects. A detail of "7:{...}" splits at its first colon into id "7"
// and the call; with no colon the id is empty and fails the digits test, so the event is not
// claimed. Once claimed, each path must reply, or the page's promise would stay pending. An answer
// that is not text is sent as "null", which the page parses to null. The page splits replies at
// the first two colons only, so error texts may contain more.
constexpr std::string_view bridge_world_template = R"JS((() => {
  "use strict";
  if (window !== window.top) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.mirvak;
  if (!handler || typeof handler.postMessage !== "function") return;
  const MAX_BYTES = @MAX_BYTES@;
  const doc = document;
  const messageOf = (reason) => {
    if (typeof reason === "string") return reason;
    if (reason && typeof reason.message === "string") return reason.message;
    return String(reason);
  };
  const reply = (id, ok, text) => {
    doc.dispatchEvent(new CustomEvent("mirvak:bridge-reply", { detail: id + ":" + (ok ? "1" : "0") + ":" + text }));
  };
  doc.addEventListener("mirvak:bridge-call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    const id = detail.slice(0, Math.max(colon, 0));
    if (!/^[0-9]+$/.test(id)) return;
    event.preventDefault();
    const call = detail.slice(colon + 1);
    // Counted in UTF-16 units here, which are never more than the UTF-8 bytes the host counts.
    if (call.length > MAX_BYTES) {
      reply(id, false, "A host call may carry at most 1 MiB");
      return;
    }
    let answer;
    try {
      // The frame's own address: the host checks it, not only the window's.
      answer = handler.postMessage({ page: String(location.href), call });
    } catch (error) {
      reply(id, false, messageOf(error));
      return;
    }
    Promise.resolve(answer).then(
      (text) => reply(id, true, typeof text === "string" ? text : "null"),
      (error) => reply(id, false, messageOf(error)));
  });
})();
)JS";

}

// The label is written into the text, so a script serves one window label only. In the page
// script, depth counts containers: with a limit of 2, {a:{b:1}} passes and {a:{b:{}}} is refused.
// The `open` set holds just the containers being walked, so one object used twice side by side is
// fine and only a cycle is refused. Size is counted roughly while copying, then exactly: a UTF-16
// unit takes at most 3 UTF-8 bytes, so with a limit of 900, 300 units pass unencoded, 901 are
// refused, and only lengths between are encoded to be measured.
std::string page_bootstrap_script(const AppConfig& config, std::string_view window_label)
{
    const nlohmann::json app = {
        { "name", config.product_name },
        { "version", config.version },
        { "identifier", config.identifier },
    };
    // Scripts in the page's world can read all of these values, so nothing secret belongs here.
    // The keys are the names page code sees under `build`.
    const nlohmann::json build = {
        { "twitchIdentityUrl", config.build.twitch_identity_url },
        { "twitchHelixUrl", config.build.twitch_helix_url },
        { "twitchEventSubUrl", config.build.twitch_eventsub_url },
        { "twitchEmoteUrl", config.build.twitch_emote_url },
        { "twitchConsoleUrl", config.build.twitch_console_url },
        { "serviceBaseUrl", config.build.service_base_url },
        { "updatePublicKey", config.build.update_public_key },
    };

    // The two limits go in as bare numbers, the rest as JSON literals, which are valid JavaScript
    // expressions. The names must match the template's places: fill() reports no mismatch, it
    // leaves "@LABEL@" standing and the script would not parse. The template's refusal texts say 1
    // MiB outright, so a change of max_call_bytes has to reach them too.
    return fill(main_world_template, {
                                         { "MAX_BYTES", std::to_string(max_call_bytes) },
                                         { "MAX_DEPTH", std::to_string(max_call_depth) },
                                         { "LABEL", literal(std::string(window_label)) },
                                         { "APP", literal(app) },
                                         { "BUILD", literal(build) },
                                     });
}

// Takes no label or configuration, so the same text serves any window.
std::string bridge_world_script()
{
    // Uses the same limit as the page script. A text has no more UTF-16 units than UTF-8 bytes, so
    // a call that passed the check in invoke() passes this one too.
    return fill(bridge_world_template, { { "MAX_BYTES", std::to_string(max_call_bytes) } });
}

}
