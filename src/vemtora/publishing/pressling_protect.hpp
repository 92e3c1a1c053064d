#pragma once
// Code and formulas cut out of a page's Markdown before it is rendered and put back
// after, so that the renderer never reads them.
#include <string>
#include <string_view>
#include <vector>

#include "support/markdown.hpp"

namespace vemtora::pressling {

struct CodePlaceholder {
    std::string placeholder;  // "<!--CODE_PLACEHOLDER_0-->"
    std::string html;         // the finished code element
    std::string source = {};  // the text it replaced, as written
    bool indented = false;    // an indented code block, whose lines a display formula may hold
};
struct MathPlaceholder {
    std::string placeholder;  // "<!--MATH_PLACEHOLDER_0-->"
    std::string formula;      // raw formula text
    bool is_block = false;    // display formula
    std::string source = {};  // the text it replaced, as written
};
struct Protected {
    std::string text;
    std::vector<CodePlaceholder> code_placeholders;
    std::vector<MathPlaceholder> math_placeholders;
};

// Cuts code blocks (fenced and indented, where the renderer finds them), inline code and
// formulas out of the Markdown text, leaving placeholders. Never fails: on an error it
// logs a warning and returns what it has.
Protected protect_markdown_code_and_math(std::string_view md_content);
// The same with the text's code blocks already known (as prepare_markdown gives them).
Protected protect_markdown_code_and_math(std::string_view md_content,
                                         const std::vector<support::markdown::CodeBlock>& code_blocks);
// Puts code and formulas back in place of their placeholders, in one pass over the HTML.
// Formulas come back between their delimiters with "&", "<" and ">" escaped, so the
// page stays well-formed and the typesetter still reads the formula's own text; code
// inside a formula comes back as code, and no placeholder is ever escaped into text.
std::string restore_markdown_code_and_math(std::string_view html_body,
                                           const std::vector<CodePlaceholder>& code_placeholders,
                                           const std::vector<MathPlaceholder>& math_placeholders);

// Renders protected Markdown. Placeholders come through intact wherever they stand:
// around the renderer they are inert tokens. A code block placeholder alone on its line
// becomes a block of its own rather than part of a paragraph; a display formula stands
// where its text stood, as a block where it makes a paragraph of its own and inside the
// paragraph it shares with other text. In a link destination or title, and in an
// autolink, the text they replaced comes back as written. Inline code that stands in a
// table cell comes back in place of its placeholder, as code with each "\|" read as "|",
// as the table reads the rest of the cell.
std::string render_markdown(std::string_view protected_text, const std::vector<CodePlaceholder>& code_placeholders,
                            const std::vector<MathPlaceholder>& math_placeholders);

}  // namespace vemtora::pressling
