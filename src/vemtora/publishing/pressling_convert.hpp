#pragma once
// The conversion run: a source text prepared for the page, file names, and the converter.
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/markdown.hpp"
#include "support/result.hpp"
#include "vemtora/publishing/pressling_charts.hpp"

namespace vemtora::pressling {

namespace fs = std::filesystem;

// Front matter at the very start of a text, as site generators and note apps write it (a
// line "---", a line that begins with a key such as "title: ...", more lines, a line
// "---"), made a yaml code block: its two marker lines become the fences, longer than any
// run of backquotes that begins a line inside. So it reads as the lines it is, not as a
// rule and a heading made of them. Any other text is left as it is.
void fence_front_matter(std::string& text);
// Front matter fenced, metadata lines emptied, runs of three or more line feeds made two;
// code blocks are left as they are.
std::string clean_markdown(std::string_view text);
// The "[TOC]" marker after the author line, else after the first level-one heading,
// else in front when the text holds a "#"; what stands in code blocks does not count.
std::string insert_toc_marker(std::string_view text);
// A source text with its line breaks made line feeds, cleaned and marked as the steps
// above do, together with the code blocks of the result. The text is parsed once
// for its code blocks, which are carried through both edits (parsed again only where an
// edit could change what the renderer takes for code).
struct PreparedMarkdown {
    std::string text;
    std::vector<support::markdown::CodeBlock> code_blocks;
};
PreparedMarkdown prepare_markdown(std::string_view text);
// The value after the first "**Version:**" label, "" when there is none.
std::string find_version(std::string_view text);
// "\W+" runs made "_", leading and trailing "_" removed.
std::string clean_watermark_text(std::string_view text);
// A text made safe as a part of a file name: path separators, characters that
// file names on Windows cannot hold, control characters and ".." become "_".
std::string safe_name_part(std::string_view text);
// The file-name stem: the name without its last extension (a leading dot not counting).
std::string strip_last_extension(std::string_view name);
std::string output_file_name(std::string_view doc_name, std::string_view version, std::string_view watermark_part);

// Larger Markdown files are refused (a failed file), without being read.
inline constexpr std::uintmax_t max_markdown_bytes = std::uintmax_t{64} << 20;
// Larger pictures are not inlined: the page would carry a third more than the file.
inline constexpr std::uintmax_t max_image_bytes = std::uintmax_t{16} << 20;

class PresslingConverter {
  public:
    // `debug`: debug mode is on (the frame's context says so); the prepared Markdown of
    // each file is kept beside its page.
    explicit PresslingConverter(const YAML::Node& config_dict, bool debug = false);

    // A data URL of the image file, or nothing when it cannot be given. Only a picture is
    // given: a regular file of at most max_image_bytes whose content is a PNG, JPEG, GIF,
    // WebP, BMP, ICO, AVIF, HEIC/HEIF or TIFF image by its signature, or an SVG image by
    // its XML root element; the type in the URL comes from the name (image_mime_type).
    static std::optional<std::string> _encode_image_base64(const fs::path& img_path);

    support::Result run(const std::optional<std::string>& target_file = std::nullopt) const;

    YAML::Node config;
    std::string input_path;
    std::string output_path;
    bool embed_images = true;
    bool watermark_enable = false;
    std::string watermark_text;
    bool watermark_text_set = true;  // the configured text is true by truth value
    bool is_debug = false;

  private:
    enum class Outcome { written, skipped, failed };
    // `page` is set to the path of the page when one was written; `images` gives the
    // run's images.
    Outcome convert_file(const fs::path& source, const std::string& doc_name, ImageUrls& images, fs::path& page) const;
};

}  // namespace vemtora::pressling
