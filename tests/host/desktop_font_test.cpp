/*
 * Runs a table of family lists through desktop_font_style_sheet and compares the whole returned
 * sheet, so quoting, spacing and order are checked along with which families survive.
 */
#include "page_rules/desktop_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FontCase {
    std::string families;
    std::string sheet;
};

TEST(DesktopFont, NamesEachUsableFamilyQuotedAndLeavesOutWhatCouldEscapeTheQuotes)
{
    // Blank entries vanish after trimming, so " , ," gives the same empty sheet as an empty
    // string, not a rule without a value.
    const std::vector<FontCase> cases {
        { "Cantarell", ":root { --desktop-font: \"Cantarell\"; }" },
        { " Noto Sans , DejaVu Sans,", ":root { --desktop-font: \"Noto Sans\", \"DejaVu Sans\"; }" },
        { "Noto Sans CJK JP,文泉驿正黑", ":root { --desktop-font: \"Noto Sans CJK JP\", \"文泉驿正黑\"; }" },
        // A family that would close the string or the rule is dropped, the others kept.
        { "Evil\"; } body { display: none; } :root { x: \",Sans", ":root { --desktop-font: \"Sans\"; }" },
        { "Back\\slash", "" },
        { "Line\nBreak", "" },
        { "", "" },
        { " , ,", "" },
    };
    for (const auto& [families, sheet] : cases)
        EXPECT_EQ(mirvak::desktop_font_style_sheet(families), sheet) << families;
}

}
