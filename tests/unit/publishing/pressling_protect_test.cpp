#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brenkit/app_logging.hpp"
#include "pressling_body.hpp"
#include "support/markdown.hpp"
#include "vemtora/publishing/pressling_markdown.hpp"
#include "vemtora/publishing/pressling_protect.hpp"

using namespace vemtora::pressling;
using ::testing::HasSubstr;

namespace {

// Protect, then restore straight away: what the page gets for the text's code and math.
std::string round_trip(const std::string& md) {
    Protected p = protect_markdown_code_and_math(md);
    return restore_markdown_code_and_math(p.text, p.code_placeholders, p.math_placeholders);
}

using pressling_test::article_body;

}  // namespace

TEST(PresslingProtect, FormulaDelimiters) {
    struct Case { std::string md, restored; };
    for (const auto& c : std::vector<Case>{
             {"costs $5 and $10", "costs $5 and $10"},
             // A dollar sign right before a digit closes nothing: prices are no formulas.
             {"costs $5 and$10", "costs $5 and$10"},
             {"$500k–$5M", "$500k–$5M"},
             {"from $5 to $10 and $x$, $y$1 or $z$", "from $5 to $10 and \\(x\\), $y$1 or \\(z\\)"},
             {"($ x$)", "($ x$)"},
             {"($x $)", "($x $)"},
             {"($x$)", "(\\(x\\))"},
             {"$$\n a_1 + b_2 \n$$", "$$a_1 + b_2$$"},
             {"$\n\\begin{align}\\begin{matrix}a\\end{matrix}\\end{align}\n$",
              "$$\\begin{align}\\begin{matrix}a\\end{matrix}\\end{align}$$"},
             {"$a<b & c>d$", "\\(a&lt;b &amp; c&gt;d\\)"},  // escaped, so the page stays well-formed
             {"$`a`$", "\\(<code>a</code>\\)"},
             {"`$x$` and $y$", "<code>$x$</code> and \\(y\\)"},
             {"$\"a\" 'b'$", "\\(\"a\" 'b'\\)"},  // quotes stay as they are
             {"$$\na\nb\n$$", "$$a\nb$$"},
             // A "$$" inside a sentence pairs only within its paragraph: without a partner
             // there it stays text and does not pair with a "$$" further down.
             {"a $$ b\n\nc $$d$$", "a $$ b\n\nc $$d$$"},
             {"$$ a\n \t\nb $$ c", "$$ a\n \t\nb $$ c"},
             // One that opens a line pairs across blank lines with one that closes a line.
             {"$$ a\n \t\nb $$", "$$a\n \t\nb$$"},
             // "\$" is a dollar sign, no delimiter; "\\" before one escapes nothing.
             {"Let $S$ be the start symbol, and $\\$$ denotes EOF.",
              "Let \\(S\\) be the start symbol, and \\(\\$\\) denotes EOF."},
             {"costs \\$5 and \\$10", "costs \\$5 and \\$10"},
             {"$$ a\\$$ b $$ and $$ c\\\\$$ d $$", "$$a\\$$ b$$ and $$c\\\\$$ d $$"},
             {"$\n\\begin{a}x\n\n\\end{a}\n$", "$\n\\begin{a}x\n\n\\end{a}\n$"},
             // The page's other delimiters: "\(" "\)" inline, "\[" "\]" display.
             {"Let \\(G_n\\) be \\(a<b\\).", "Let \\(G_n\\) be \\(a&lt;b\\)."},
             {"\\[\n x^2 \n\\] and \\[y\\]", "$$x^2$$ and \\[y\\]"},
             {"`\\(x\\)` and \\(\\$\\)", "<code>\\(x\\)</code> and \\(\\$\\)"},
             // An escaped backslash before the parenthesis opens nothing.
             {"\\\\(x\\\\)", "\\\\(x\\\\)"},
             {"\\(a\n\nb\\)", "\\(a\n\nb\\)"},
             {"$\n\\begin{a}x\\end{a}\n\n$", "$\n\\begin{a}x\\end{a}\n\n$"},
             // An inline formula goes on over the lines of its paragraph, as the author's
             // editor wrapped it; never over a blank line, into a table row or a list item,
             // or out of a heading.
             {"公式 $a +\nb$中文$c$", "公式 \\(a +\nb\\)中文\\(c\\)"},
             {"$a\n\nb$ c", "$a\n\nb$ c"},
             {"$a\n| b$ |", "$a\n| b$ |"},
             {"$a\n- b$", "$a\n- b$"},
             {"# $a\nb$", "# $a\nb$"},
             // Blanks inside the dollars: one formula where it holds TeX, so the next pair
             // is the author's; a price stays prose.
             {"$ \\mu = -e \\times \\boldsymbol{r} $ 的 $x$",
              "\\(\\mu = -e \\times \\boldsymbol{r}\\) 的 \\(x\\)"},
             {"pay $5 \\to me $ now", "pay $5 \\to me $ now"},
             // A bar inside a line is the formula's own; a formula goes into no table.
             {"$a +\nb | c$", "\\(a +\nb | c\\)"},
             {"x $a +\nb$ | c |\n|---|---|", "x $a +\nb$ | c |\n|---|---|"},
             {"| h |\n|---|\n$a + b |\nc$ |", "| h |\n|---|\n$a + b |\nc$ |"},
             // Prose words in a row are prose without a command or a relation sign; words
             // in a \text{} are the formula's.
             {"$hello world$ and $a b$", "$hello world$ and \\(a b\\)"},
             {"$\\alpha of the group\n$ b", "$\\alpha of the group\n$ b"},
             {"$\\text{if and only if} x$, $stylised as b = c$", "\\(\\text{if and only if} x\\), \\(stylised as b = c\\)"},
             // Escaped brackets are a formula only where they read as TeX.
             {"See \\[1\\] and \\(approx.\\)", "See \\[1\\] and \\(approx.\\)"},
             {"\\[ δ_k = \\lim_{n} x \\] \\(x\\) \\(a^2\\) \\(\\{a\\}\\)",
              "$$δ_k = \\lim_{n} x$$ \\(x\\) \\(a^2\\) \\(\\{a\\}\\)"},
         })
        EXPECT_EQ(round_trip(c.md), c.restored) << c.md;
}

// A "$$" that opens a line pairs with the next one that closes a line, across blank lines,
// unless a heading, a table row, a fence or a list marker stands between them; a "$$"
// inside a sentence pairs only within its paragraph, so one quoted in prose takes nothing
// along.
TEST(PresslingRender, DisplayFormulasAcrossBlankLines) {
    struct Case { std::string md; std::vector<std::string> parts; };
    for (const auto& c : std::vector<Case>{
             {"$$\na = 1 \\\\\n\nb = 2 \\, c\n$$\nand $$x$$ here and $$y$$ end.",
              {"<p>$$a = 1 \\\\\n\nb = 2 \\, c$$<br />\nand $$x$$ here and $$y$$ end.</p>"}},
             {"$$\nE = mc^2\n\n$$", {"$$E = mc^2$$"}},
             {"Type '$$' to start a formula.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n# Next\n\n"
              "Then $$x_1 + y_1$$ and $a*b*c$.",
              {"<p>Type '$$' to start a formula.</p>", "<td>1</td>", "<h1 id=\"next\">Next</h1>",
               "<p>Then $$x_1 + y_1$$ and \\(a*b*c\\).</p>"}},
             {"$$\na\n\n# H\n\n$$", {"<h1 id=\"h\">H</h1>\n<p>$$</p>"}},
             {"$$\na\n\n| t | u |\n|---|---|\n\n$$", {"<th>t</th>", "</table>\n<p>$$</p>"}},
             {"$$\na\n\n```\nb\n```\n\n$$", {"<pre><code>b</code></pre>\n<p>$$</p>"}},
             {"$$\na\n\n- b\n\n$$", {"<li>b</li>", "</ul>\n<p>$$</p>"}},
             {"$$\na\n\n10) b\n\n$$", {"<li>b</li>", "</ol>\n<p>$$</p>"}},
         })
        for (const auto& part : c.parts) EXPECT_THAT(article_body(c.md), HasSubstr(part)) << c.md;
}

// Shapes that make a backtracking search give up: protection holds for the whole text,
// without a warning.
TEST(PresslingProtect, HostileShapesKeepProtection) {
    std::string many_begins;
    for (int i = 0; i < 3000; ++i) many_begins += "$\n\\begin{x}";
    std::string many_displays, many_runs;
    for (int i = 0; i < 3000; ++i) many_displays += "\\[ a\n\n\\( b\n\n";
    many_displays += "# h\n\\]\n";
    for (int i = 1; i < 400; ++i) many_runs += std::string(static_cast<size_t>(i), '`') + "a";
    for (const std::string& hostile : {"$$" + std::string(5000, ' ') + "\n", many_begins + "\n\n",
                                       std::string(20000, '$') + "\n\n", "`" + std::string(100000, 'a') + "\n\n",
                                       many_displays + "\\)\n\n", many_runs + "\n\n"}) {
        brenkit::app_logging::Capture capture;
        std::string page = article_body(hostile + "$a*b*c$ and `x_y_z`");
        EXPECT_NE(page.find("\\(a*b*c\\) and <code>x_y_z</code>"), std::string::npos) << hostile.substr(0, 40);
        EXPECT_TRUE(capture.messages().empty() || capture.messages()[0].starts_with("✅")) << capture.messages()[0];
    }
}

TEST(PresslingProtect, CodeForms) {
    struct Case { std::string md, restored; };
    for (const auto& c : std::vector<Case>{
             {"```py\nprint('<a>&')\n```", "<pre><code class=\"language-py\">print('&lt;a&gt;&amp;')</code></pre>"},
             {"```\nx\n```", "<pre><code>x</code></pre>"},
             {"```objective-c\nx\n```", "<pre><code class=\"language-objective-c\">x</code></pre>"},
             {"```Mermaid\nx\n```", "<pre><code class=\"language-Mermaid\">x</code></pre>"},
             {"```c\r\na\r\nb\r\n```", "<pre><code class=\"language-c\">a\r\nb</code></pre>"},
             {"```\n\n```", "<pre><code></code></pre>"},
             {"```js title\nx\n```", "<pre><code class=\"language-js\">x</code></pre>"},  // the first word is the language
             // A run of backquotes closes at the next run of as many; one blank inside
             // each end goes, as the renderer drops it.
             {"``x``", "<code>x</code>"},
             {"``a `b` c``", "<code>a `b` c</code>"},
             {"`` `a` ``", "<code>`a`</code>"},
             {"```x``` and ```y```", "<code>x</code> and <code>y</code>"},
             {"`a``b`", "<code>a``b</code>"},
             {"``a`b", "``a`b"},
             {"\\`a\\` `b`", "\\`a\\` <code>b</code>"},
             {"`a\\`b`", "<code>a\\</code>b`"},
             // A span goes on over the lines of its paragraph, never into a table's next row.
             {"`a\n  b` and ``c\r\nd``", "<code>a b</code> and <code>c d</code>"},
             {"`a\n\nb`", "`a\n\nb`"},
             {"# `a\nb`", "# `a\nb`"},
             {"| `a |\n| b` |", "| `a |\n| b` |"},
             {"`a\n- b`", "`a\n- b`"},
             {"`say \"hi\" 'there'`", "<code>say \"hi\" 'there'</code>"},
         })
        EXPECT_EQ(round_trip(c.md), c.restored) << c.md;
}

// Code spans of any run of backquotes stay inside their table cells, so a row stays a row.
// In a table cell "\|" is a pipe that does not end the cell, inside code too, as in GitHub's
// tables: a copied command line or pattern reads as written. Outside a table, and before
// any other character, a backslash in code stays.
// A formula over several lines of a quote or a list item loses the container's markers
// and indentation on each line, as the container's other text does.
TEST(PresslingProtect, PlaceholdersNumberPerKindAndAreLogged) {
    brenkit::app_logging::Capture capture;
    Protected p = protect_markdown_code_and_math("`a` $x$ `b`");
    EXPECT_EQ(p.text, "<!--CODE_PLACEHOLDER_0--> <!--MATH_PLACEHOLDER_0--> <!--CODE_PLACEHOLDER_1-->");
    ASSERT_EQ(p.code_placeholders.size(), 2u);
    EXPECT_EQ(p.math_placeholders[0].formula, "x");
    EXPECT_FALSE(p.math_placeholders[0].is_block);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"✅ 成功保護 2 個程式碼區塊與 1 個數學公式。"});

    capture.clear();
    Protected none = protect_markdown_code_and_math("plain");
    EXPECT_EQ(restore_markdown_code_and_math("<p>plain</p>", none.code_placeholders, none.math_placeholders),
              "<p>plain</p>");
    EXPECT_TRUE(capture.messages().empty());
}

TEST(PresslingProtect, RestoreReplacesEveryOccurrenceAndLeavesUnknownComments) {
    std::vector<CodePlaceholder> code{{"<!--CODE_PLACEHOLDER_0-->", "<code>c</code>"}};
    std::vector<MathPlaceholder> math{{"<!--MATH_PLACEHOLDER_0-->", "m", true},
                                      {"<!--MATH_PLACEHOLDER_1-->", "<!--CODE_PLACEHOLDER_0--><!--MATH_PLACEHOLDER_9-->"}};
    EXPECT_EQ(restore_markdown_code_and_math(
                  "<!--CODE_PLACEHOLDER_0-->|<!--CODE_PLACEHOLDER_0-->|<!--MATH_PLACEHOLDER_0-->|"
                  "<!--CODE_PLACEHOLDER_1-->|<!-- x -->|<!--CODE_PLACEHOLDER_|<!--MATH_PLACEHOLDER_1-->",
                  code, math),
              "<code>c</code>|<code>c</code>|$$m$$|<!--CODE_PLACEHOLDER_1-->|<!-- x -->|<!--CODE_PLACEHOLDER_|"
              "\\(<code>c</code><!--MATH_PLACEHOLDER_9-->\\)");
}

// Fenced code is found where the renderer finds it: any fence character and length, any
// indentation its container allows, any info string; prose around it stays prose.
// A display formula takes the place its text had: inside the paragraph it begins or goes on
// (a list item's too, so the list stays whole), a block of its own only where its text is
// a paragraph of its own.
// Formulas do not nest: one found inside another comes back as it was written, and no
// placeholder ever shows on the page.
// Text that Markdown would hide reaches the page. A raw tag of those that GFM's tag filter
// names that is never closed is written as text: a lone <title> or <textarea> in the page
// would take all that follows for its own text; a closed one stays raw. A footnote
// definition stays text where it stands, whether its text holds a blank or not (without one
// it would read as a link reference definition, its words gone and "[^a]" a link to them);
// code and raw HTML blocks keep such lines.
// Inside a link destination, an autolink or a reference definition the text stays as written.
TEST(PresslingRender, LinksKeepTheirTextAsWritten) {
    for (const std::string md : {
             "[q](https://api/x?$filter=a&$top=10)",
             "[q](https://api/x?$filter=a&$top=10 \"cost $5 and$ `t`\")",
             "![i](img/$a$b.png)",
             "<https://x.org/$a$b/`c`>",
             "[r] and [s]\n\n[r]: https://x?$a=1&$b=2\n[s]: <http://y/`k`> '$t$'",
             "[a](http://x/`b`/c)",
             // Escapes work in a destination and a title, not in an autolink.
             "[w](https://en.wikipedia.org/wiki/V8_\\(JavaScript_engine\\))",
             "[q](http://x/$a\\_b$ \"\\(t\\) \\[u\\]\")",
             "<https://x.org/\\(a\\)/$b\\_c$>",
         }) {
        EXPECT_EQ(article_body(md), vemtora::pressling::markdown_to_html(md)) << md;
    }
}
