// The propagation helpers of common/result.h: a failure is handed on unchanged, a success
// unwrapped, and a named Result passed in keeps its error.

#include "common/result.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvak {
namespace {

// Succeeds with 3, so a sum of two calls gives 6.
Result<int> number(bool ok)
{
    if (!ok)
        return fail("no number");
    return 3;
}

Result<void> step(bool ok)
{
    if (!ok)
        return fail("step failed");
    return {};
}

// The counter shows how far execution came: 0 if the first step fails, 1 if it passes and number()
// fails, and 2 if nothing fails. Both forms of the macro's declaration, const and plain, are used.
Result<int> sum(bool first_ok, bool second_ok, int& steps_done)
{
    MIRVAK_TRY(step(first_ok));
    ++steps_done;
    MIRVAK_TRY_ASSIGN(const int a, number(second_ok));
    MIRVAK_TRY_ASSIGN(int b, number(second_ok));
    ++steps_done;
    return a + b;
}

TEST(ResultPropagation, HandsTheFirstFailureOnAndStopsThere)
{
    struct Case {
        bool first_ok;
        bool second_ok;
        std::string error;
        int steps_done;
    };
    for (const auto& [first_ok, second_ok, error, steps] : {
             Case { true, true, "", 2 },
             Case { false, true, "step failed", 0 },
             Case { true, false, "no number", 1 },
         }) {
        int done = 0;
        const Result<int> result = sum(first_ok, second_ok, done);
        EXPECT_EQ(done, steps);
        if (error.empty())
            EXPECT_EQ(result.value(), 6);
        else
            EXPECT_EQ(result.error().message, error);
    }
}

TEST(ResultPropagation, ANamedResultIsReadNotMovedFrom)
{
    const Result<int> named = number(false);
    // The lambda returns Result<void> while the failure sits in a Result<int>, so the error has to
    // carry over between value types.
    const auto pass_on = [&named]() -> Result<void> {
        MIRVAK_TRY(named);
        return {};
    };
    EXPECT_EQ(pass_on().error().message, "no number");
    // Reading the message again would show it gone if the macro had moved out of the named
    // variable.
    EXPECT_EQ(named.error().message, "no number");
}

}
}
