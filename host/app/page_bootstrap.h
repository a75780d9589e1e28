#pragma once
// The scripts injected at document start into the top frame of every application page (never
// into pages of other origins, never into sub-frames).
//
// The bridge lives in two script worlds. WebKit gives a message handler to every frame of the
// world it is registered in, and a frame of another origin inside one of our pages would share
// the page's main world; so the `mirvak` handler is registered only in a world of our own,
// `bridge_world_name`, that no page script can run in. Our bootstrap in that world is the only
// code that can post to the host. The page's main world gets `window.__MIRVAK_HOST__`, whose
// invoke() hands each call, as JSON text, to that world through DOM events on the top frame's
// document: a frame of another origin cannot reach that document, and our own pages' scripts
// are the only ones the content security policy lets run there.

#include "app/app_config.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace mirvak {

inline constexpr std::string_view bridge_world_name = "mirvak-bridge";

// The largest call the bridge carries: the JSON text of {cmd, args}, in UTF-8 bytes. Larger
// calls are refused by the page's bootstrap before anything is posted and by the host before
// anything is parsed. A megabyte is far above any real call (a chat batch is a few kilobytes).
inline constexpr std::size_t max_call_bytes = std::size_t { 1024 } * 1024;

// Arguments nested deeper than this are refused; no real call comes near it.
inline constexpr int max_call_depth = 64;

// The main-world script: a frozen window.__MIRVAK_HOST__ with the window label, the product
// identity, the build's addresses and invoke(cmd, args).
std::string page_bootstrap_script(const AppConfig& config, std::string_view window_label);

// The script of the bridge world: takes the page's calls off the document, posts them to the
// `mirvak` handler with the frame's address, and hands the answers back.
std::string bridge_world_script();

}
