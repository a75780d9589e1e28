#pragma once
// The narrow surface the platform-free core needs from a windowing backend (GTK/WebKitGTK
// today, Cocoa/WKWebView later). Every window holds one webview with the same label. The core
// owns this interface and a backend (platform/<toolkit>/) implements it, so the core compiles
// and is tested without any toolkit, against a fake.
//
// Threads: the window operations are called on the main thread only; post() may be called from
// any thread and runs the task on the main thread.

#include "app/app_config.h"
#include "app/result.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvak {

struct WindowInfo {
    std::string label;
    std::string url;
    std::string title;
    int width { 0 };
    int height { 0 };
    bool visible { false };
    bool focused { false };
    // The top-left corner on the screen, in the same logical pixels as the size.
    int x { 0 };
    int y { 0 };
};

struct FileDialogFilter {
    std::string name;                       // "Images"
    std::vector<std::string> extensions;    // "png", "jpg" (no dot)
};

struct FileDialogOptions {
    std::vector<FileDialogFilter> filters;
    bool multiple { false };
    bool directory { false };
};

// A webview laid over part of a window's own page (a remote page beside a page's controls, say).
// Its label is unique among windows and child webviews alike; it goes when its window goes.
struct ChildWebviewOptions {
    std::string label;
    std::string parent_label;    // the window it lies in
    std::string url;             // page path or absolute http(s) address, as for a window
    // Inside the parent's content area, in logical pixels from its top-left corner.
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
};

// The chosen paths; empty when the user cancelled.
using FileDialogAnswer = std::function<void(Result<std::vector<std::string>>)>;

class Platform {
public:
    virtual ~Platform() = default;

    // Fails with a readable text when the label is taken or the address cannot be shown.
    [[nodiscard]] virtual Result<void> create_window(const WindowOptions& options) = 0;
    [[nodiscard]] virtual Result<void> close_window(std::string_view label) = 0;
    virtual std::vector<WindowInfo> windows() const = 0;
    [[nodiscard]] virtual Result<void> set_window_size(std::string_view label, int width, int height) = 0;
    [[nodiscard]] virtual Result<void> focus_window(std::string_view label) = 0;

    // Child webviews: created, load-failed and destroyed are reported as the webview lifecycle
    // events. A backend without them refuses, and pages fall back to a window of their own.
    [[nodiscard]] virtual Result<void> create_child_webview(const ChildWebviewOptions& options)
    {
        (void)options;
        return fail("Child webviews are not available in this build");
    }
    [[nodiscard]] virtual Result<void> close_child_webview(std::string_view label)
    {
        return fail("No child webview with the label " + std::string(label));
    }

    // Runs `script` in the page of `label`, or in every application page when label is empty.
    // Pages of other origins never receive anything.
    virtual void run_in_pages(std::string_view label, const std::string& script) = 0;

    // Shows the open-file dialog over window `parent_label` without blocking; `answer` is
    // called once on the main thread. A backend without a dialog refuses.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): a backend keeps its answer until the user is done
    virtual void open_file_dialog(std::string_view parent_label, const FileDialogOptions& options, FileDialogAnswer answer)
    {
        (void)parent_label;
        (void)options;
        answer(fail("The file dialog is not available in this build"));
    }

    virtual void post(std::function<void()> task) = 0;
    virtual void quit(int exit_code) = 0;
};

}
