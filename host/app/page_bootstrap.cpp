#include "app/page_bootstrap.h"

#include <nlohmann/json.hpp>

namespace mirvak {

namespace {

// Every value enters the script as a JSON literal (ASCII only), so no label, title or address
// can break out of its place in the code.
std::string literal(const nlohmann::json& value)
{
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}

std::string page_bootstrap_script(const AppConfig& config, std::string_view window_label)
{
    const nlohmann::json app = {
        { "name", config.product_name },
        { "version", config.version },
        { "identifier", config.identifier },
    };
    const nlohmann::json build = {
        { "twitchIdentityUrl", config.build.twitch_identity_url },
        { "twitchHelixUrl", config.build.twitch_helix_url },
        { "twitchEventSubUrl", config.build.twitch_eventsub_url },
        { "twitchEmoteUrl", config.build.twitch_emote_url },
        { "twitchConsoleUrl", config.build.twitch_console_url },
        { "serviceBaseUrl", config.build.service_base_url },
        { "updatePublicKey", config.build.update_public_key },
    };

    std::string script;
    script += "(() => {\n";
    script += "  \"use strict\";\n";
    // WebKit rejects a reply with an Error-like value; the page must always see a real Error
    // whose message is the host's text, so callers can show error.message as it is.
    script += "  const toError = (reason) => {\n";
    script += "    if (reason instanceof Error) return reason;\n";
    script += "    if (typeof reason === \"string\") return new Error(reason);\n";
    script += "    if (reason && typeof reason.message === \"string\") return new Error(reason.message);\n";
    script += "    return new Error(String(reason));\n";
    script += "  };\n";
    script += "  const channel = () => {\n";
    script += "    const handlers = window.webkit && window.webkit.messageHandlers;\n";
    script += "    return handlers ? handlers.mirvak : undefined;\n";
    script += "  };\n";
    script += "  const host = Object.freeze({\n";
    script += "    label: " + literal(std::string(window_label)) + ",\n";
    script += "    app: Object.freeze(" + literal(app) + "),\n";
    script += "    build: Object.freeze(" + literal(build) + "),\n";
    script += "    invoke(cmd, args) {\n";
    script += "      const handler = channel();\n";
    script += "      if (!handler || typeof handler.postMessage !== \"function\") {\n";
    script += "        return Promise.reject(new Error(\"The host bridge is not available\"));\n";
    script += "      }\n";
    script += "      let answer;\n";
    script += "      try {\n";
    script += "        answer = handler.postMessage({ cmd, args: args ?? {} });\n";
    script += "      } catch (error) {\n";
    script += "        return Promise.reject(toError(error));\n";    // e.g. arguments that cannot be cloned
    script += "      }\n";
    script += "      return Promise.resolve(answer).catch((error) => { throw toError(error); });\n";
    script += "    },\n";
    script += "  });\n";
    script += "  Object.defineProperty(window, \"__MIRVAK_HOST__\", {\n";
    script += "    value: host, writable: false, configurable: false, enumerable: false,\n";
    script += "  });\n";
    script += "})();\n";
    return script;
}

}
