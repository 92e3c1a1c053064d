#pragma once
// The stand-alone page around a rendered body, with its optional watermark.
#include <string>
#include <string_view>

namespace vemtora::pressling {

// The page, with the slots {title}, {watermark_css} and {content}, each standing once.
extern const std::string_view PAGE_TEMPLATE;

// The watermark rule for the style sheet, "" for an empty text. Any text stays inside
// its SVG text element, the data URL and the CSS string.
std::string watermark_css(std::string_view watermark_text);
std::string generate_final_html(std::string_view md_name, std::string_view html_body,
                                std::string_view watermark_text = "");

}  // namespace vemtora::pressling
