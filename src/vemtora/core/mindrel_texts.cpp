#include "vemtora/core/mindrel_texts.hpp"

#include <stdexcept>

#include "brenkit/fileIO.hpp"
#include "support/console.hpp"
#include "support/paths.hpp"
#include "support/regex.hpp"
#include "support/sequence_matcher.hpp"
#include "support/text.hpp"

namespace vemtora::mindrel {

namespace fs = std::filesystem;
using brenkit::app_logging::Logger;

// ---- command-function probe ----

std::string extract_function_name(const fs::path& file_path) {
    if (!fs::exists(file_path)) return "";
    const std::string bytes = brenkit::fileIO::read_or_throw(file_path);
    if (!support::is_valid_utf8(bytes)) throw std::runtime_error("'" + support::utf8_text(file_path) + "' is not UTF-8 text");
    static const support::Regex pattern(R"(def\s+(cmd_\w+))");
    const auto m = pattern.search(bytes);
    return m ? std::string(m->group(1)) : std::string();
}

// ---- diff display ----

namespace {

// A diff line without the line end of the text line it shows.
std::string_view without_line_end(std::string_view line) {
    if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
    for (std::string_view end : {"\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"})
        if (line.ends_with(end)) return line.substr(0, line.size() - end.size());
    if (!line.empty() && std::string_view("\n\r\v\f\x1c\x1d\x1e").find(line.back()) != std::string_view::npos)
        return line.substr(0, line.size() - 1);
    return line;
}

}  // namespace

void display_content_diff(const DiffArgs& args) {
    if (args.old_content.empty()) return;
    const auto old_lines = support::splitlines(args.old_content, true);
    const auto new_lines = support::splitlines(args.new_content, true);
    const std::vector<std::string_view> a(old_lines.begin(), old_lines.end());
    const std::vector<std::string_view> b(new_lines.begin(), new_lines.end());
    const auto diff = support::unified_diff(a, b, args.from_file, args.to_file);
    if (diff.empty()) {
        support::echo("\n✅ 內容與原版本無異。");
        return;
    }
    support::echo("\n--- 🔍 變更差異比對 (Diff: " + args.from_file + " -> " + args.to_file + ") ---");
    for (const auto& line : diff) {
        const std::string_view text = without_line_end(line);
        if (text.starts_with("+") && !text.starts_with("+++")) support::secho(text, support::Color::green);
        else if (text.starts_with("-") && !text.starts_with("---")) support::secho(text, support::Color::red);
        else support::echo(text);
    }
}

// ---- file joiner ----

std::string combine_files_content(const std::vector<FileInfo>& file_info_list, const Logger* logger) {
    std::vector<std::string> blocks;
    for (const auto& [path, name] : file_info_list) {
        const std::string suffix = support::lower(support::name_suffix(support::utf8_text(path.filename())));
        const std::string tag = suffix == ".py" ? "python" : suffix == ".md" ? "markdown" : "";
        const std::string text = brenkit::fileIO::load_local_file_content(path, "檔案 " + name + suffix, logger);
        if (text.empty()) continue;
        blocks.push_back("--- 檔案名稱: " + name + suffix + " ---\n```" + tag + "\n" + text + "\n```");
    }
    if (blocks.empty()) return "";
    return support::join(blocks, "\n\n") + "\n\n";
}

}  // namespace vemtora::mindrel
