#pragma once
// Shared by the host tests: a Platform that records what the core asks of it, a way to dispatch
// one call and read its single answer, and a runner for page scripts under Node.

#include "app/dispatcher.h"
#include "app/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace mirvak::testing {

class FakePlatform final : public Platform {
public:
    Result<void> create_window(const WindowOptions& options) override
    {
        created.push_back(options);
        return window_result;
    }
    Result<void> close_window(std::string_view label) override
    {
        closed.emplace_back(label);
        return window_result;
    }
    std::vector<WindowInfo> windows() const override { return open_windows; }
    Result<void> set_window_size(std::string_view label, int width, int height) override
    {
        resized.push_back({ std::string(label), width, height });
        return window_result;
    }
    Result<void> focus_window(std::string_view label) override
    {
        focused.emplace_back(label);
        return window_result;
    }
    Result<void> create_child_webview(const ChildWebviewOptions& options) override
    {
        created_children.push_back(options);
        return window_result;
    }
    Result<void> close_child_webview(std::string_view label) override
    {
        closed_children.emplace_back(label);
        return window_result;
    }
    void run_in_pages(std::string_view label, const std::string& script) override
    {
        scripts.push_back({ std::string(label), script });
    }
    // Queued like a main loop would, so tests see that nothing is delivered before it runs.
    void post(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(task));
    }
    void quit(int exit_code) override { quit_code = exit_code; }
    // Kept open like the real dialog: the test answers it later through file_dialogs.back().
    struct OpenFileDialog {
        std::string parent_label;
        FileDialogOptions options;
        FileDialogAnswer answer;
    };
    std::vector<OpenFileDialog> file_dialogs;
    void open_file_dialog(std::string_view parent_label, const FileDialogOptions& options, FileDialogAnswer answer) override
    {
        file_dialogs.push_back({ std::string(parent_label), options, std::move(answer) });
    }

    // Runs what was posted so far, on the calling thread (the test's "main thread").
    void run_posted()
    {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_posted);
        }
        for (auto& task : tasks)
            task();
    }

    struct Resize {
        std::string label;
        int width;
        int height;
        bool operator==(const Resize&) const = default;
    };
    struct PageScript {
        std::string label;
        std::string script;
    };

    Result<void> window_result {};
    std::vector<WindowInfo> open_windows;
    std::vector<WindowOptions> created;
    std::vector<ChildWebviewOptions> created_children;
    std::vector<std::string> closed_children;
    std::vector<std::string> closed;
    std::vector<Resize> resized;
    std::vector<std::string> focused;
    std::vector<PageScript> scripts;
    std::optional<int> quit_code;

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_posted;
};

// Every answer a reply delivered; a correct request has exactly one.
struct Answers {
    std::shared_ptr<std::vector<Result<Json>>> list = std::make_shared<std::vector<Result<Json>>>();

    Reply reply(std::string command) const
    {
        return Reply(std::move(command), [list = list](Result<Json> answer) { list->push_back(std::move(answer)); });
    }
};

// Dispatches one call that its handler answers before returning, and gives back the answer.
inline Result<Json> call(const Dispatcher& dispatcher, std::string_view command, const Json& args = Json::object(),
    std::string label = "main", PageOrigin origin = PageOrigin::App)
{
    Answers answers;
    dispatcher.dispatch(Caller { std::move(label), origin }, command, args, answers.reply(std::string(command)));
    EXPECT_EQ(answers.list->size(), 1u) << "a request must settle exactly once: " << command;
    if (answers.list->empty())
        return fail("<no answer>");
    return answers.list->front();
}

// Dispatches one call whose answer may come later and from another thread (the SQL commands
// answer from their connection's worker); the future holds the answer once it is there.
inline std::shared_future<Result<Json>> dispatch_async(const Dispatcher& dispatcher, std::string_view command,
    const Json& args = Json::object(), std::string label = "main")
{
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    std::shared_future<Result<Json>> answer = promise->get_future().share();
    dispatcher.dispatch(Caller { std::move(label), PageOrigin::App }, command, args,
        Reply(std::string(command), [promise](Result<Json> result) { promise->set_value(std::move(result)); }));
    return answer;
}

// The answer, or "<no answer>" when none came within `limit`.
inline Result<Json> answer_within(const std::shared_future<Result<Json>>& answer,
    std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    if (answer.wait_for(limit) != std::future_status::ready)
        return fail("<no answer>");
    return answer.get();
}

inline Result<Json> call_and_wait(const Dispatcher& dispatcher, std::string_view command, const Json& args = Json::object(),
    std::string label = "main")
{
    return answer_within(dispatch_async(dispatcher, command, args, std::move(label)));
}

inline std::string error_of(const Result<Json>& answer)
{
    return answer ? std::string("<answered ") + answer->dump() + ">" : answer.error().message;
}

// Runs a script under Node and returns what it printed, or nothing when Node is not installed.
// The page scripts target WebKit, but the parts checked here are plain ECMAScript.
inline std::optional<std::string> run_node(const std::string& script)
{
    if (std::system("command -v node >/dev/null 2>&1") != 0)
        return std::nullopt;
    auto folder = std::filesystem::temp_directory_path() / ("mirvak-node-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto file = folder / "script.mjs";
    std::ofstream(file) << script;
    std::string command = "node '" + file.string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (auto read = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, read);
        ::pclose(pipe);
    }
    std::filesystem::remove_all(folder);
    return output;
}

}
