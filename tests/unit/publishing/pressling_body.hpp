// The article body that a page gets for a Markdown text once it is prepared: protected,
// rendered, restored, its diagrams made.
#pragma once

#include <string>

#include "vemtora/publishing/pressling_charts.hpp"
#include "vemtora/publishing/pressling_protect.hpp"

namespace pressling_test {

inline std::string article_body(const std::string& md) {
    using namespace vemtora::pressling;
    Protected p = protect_markdown_code_and_math(md);
    std::string html = render_markdown(p.text, p.code_placeholders, p.math_placeholders);
    html = restore_markdown_code_and_math(html, p.code_placeholders, p.math_placeholders);
    return process_wavedrom_charts(process_mermaid_charts(html));
}

}  // namespace pressling_test
