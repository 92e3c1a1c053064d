#include <gtest/gtest.h>

#include "vemtora/publishing/pressling_markdown.hpp"

namespace {
std::string render_html(std::string_view text) { return vemtora::pressling::markdown_to_html(text); }
}  // namespace

TEST(PresslingPageRules, HeadingIdsComeFromTheHeadingText) {
    std::string html = render_html("## Café Straße\n## Café Straße\n## Café Straße\n## 中文\n## 中文\n## A_1\n## A");
    for (const char* id : {"cafe-strae", "cafe-strae_1", "cafe-strae_2", "_1", "_2", "a_1", "\"a\""})
        EXPECT_NE(html.find(id), std::string::npos) << id << "\n" << html;
}

TEST(PresslingPageRules, SlugRules) {
    using vemtora::pressling::slugify;
    EXPECT_EQ(slugify("  Hello,  World! -- x "), "hello-world-x");
    EXPECT_EQ(slugify("ﬁle Ⅳ naïve"), "file-iv-naive");  // compatibility decomposition
    EXPECT_EQ(slugify("a&b_c"), "ab_c");
    vemtora::pressling::UniqueIds ids;
    EXPECT_EQ(ids.unique("x"), "x");
    EXPECT_EQ(ids.unique("x"), "x_1");
    EXPECT_EQ(ids.unique("x_1"), "x_2");
    EXPECT_EQ(ids.unique("x"), "x_3");
    EXPECT_EQ(ids.unique("x_9"), "x_9");
    EXPECT_EQ(ids.unique(""), "_1");
    EXPECT_EQ(ids.unique("_1"), "_2");
}
