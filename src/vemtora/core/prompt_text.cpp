#include "vemtora/core/prompt_text.hpp"

#include <algorithm>
#include <vector>

#include "brenkit/fileIO.hpp"
#include "support/console.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"

#include "vemtora/core/answers.hpp"
#include "vemtora/core/run_lines.hpp"

namespace vemtora::exchange {

namespace fileIO = brenkit::fileIO;

namespace {

// What prompt_path gives in place of a path that cannot stand in a prompt: the path between
// two NULs. No argument can carry a NUL, so such a prompt never reaches the agent, and
// refuse_unnamed_paths finds the path in it again to name it.
constexpr char unnamed_mark = '\0';

constexpr std::string_view what_it_holds = "含有控制字元、換行、反引號或 AI 提示所用的括號";

// The line that refuses `what` for what it holds, showing each text with its controls made
// visible, logged; and the failure result, which shows the texts when `named` holds.
support::Result refused(std::string_view what, const std::vector<std::string>& texts, bool named,
                        const Logger& logger) {
    std::vector<std::string> shown;
    for (const auto& text : texts) shown.push_back("「" + support::visible_line(text) + "」");
    const std::string list = support::join(shown, "、");
    logger.error("❌ " + std::string(what) + std::string(what_it_holds) + "，無法安全地寫進 AI 提示，未執行 AI：" + list);
    return support::Result::failure(std::string(what) + "無法安全地寫進 AI 提示" + (named ? "：" + list : ""));
}

}  // namespace

std::string prompt_path(const fs::path& path) {
    std::string text = support::reference_form(path);
    if (support::prompt_safe(text)) return text;
    return unnamed_mark + text + unnamed_mark;
}

std::optional<support::Result> refuse_unnamed_paths(std::string_view prompt, const Logger& logger) {
    std::vector<std::string> paths;
    for (size_t at = prompt.find(unnamed_mark); at != std::string_view::npos;) {
        const size_t end = prompt.find(unnamed_mark, at + 1);
        const std::string path(prompt.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
        at = end == std::string_view::npos ? end : prompt.find(unnamed_mark, end + 1);
    }
    if (paths.empty()) return std::nullopt;
    return refused("路徑", paths, true, logger);
}

std::string prompt_value(std::string_view value, std::string_view what) {
    if (support::prompt_safe(value)) return std::string(value);
    mindrel::log().warning("⚠️ " + std::string(what) + std::string(what_it_holds) + "，已從 AI 提示中略去：「" +
                           support::visible_line(value) + "」");
    return "";
}

std::optional<support::Result> refuse_prompt_value(std::string_view value, std::string_view what,
                                                   const Logger& logger) {
    if (support::prompt_safe(value)) return std::nullopt;
    return refused(what, {std::string(value)}, false, logger);
}

std::optional<support::Result> refuse_setting_value(std::string_view value, std::string_view key,
                                                    const Logger& logger) {
    return refuse_prompt_value(value, "設定值 " + std::string(key) + " ", logger);
}

std::string reference(const fs::path& path) { return "@[" + prompt_path(path) + "]"; }

std::string output_section(const fs::path& output_path) {
    return "\n\n" + output_request("：", "生成的 Markdown 內容", output_path);
}

std::string output_request(const std::string& colon, const std::string& what, const fs::path& output_path) {
    return output_request_named(colon, what, prompt_path(output_path));
}

std::string output_request_named(const std::string& colon, const std::string& what, const std::string& named_path) {
    return "【輸出要求】" + colon + "\n請務必使用 `write_to_file` 工具，將" + what + "\n直接寫入到絕對路徑：`" + named_path +
           "` 檔案中。\n";
}

std::string brief_output_request(const fs::path& output_path) {
    return "使用 `write_to_file` 寫入：`" + prompt_path(output_path) + "`。\n禁止解釋或 markdown，僅執行工具。";
}

std::string generate_requirement_marker(const std::string& document) {
    return "# 請在此輸入 " + document + " 生成需求 (例如: 著重說明特定模組，直接按 Enter 留空即可)。存檔並關閉編輯器以繼續。\n";
}

void log_prompt(const std::string& prompt, const Logger& logger) { logger.debug("🔍 Agy Prompt: " + prompt); }

void log_prompt_block(const std::string& prompt, const Logger& logger) { logger.debug("Prompt:\n" + prompt); }

}  // namespace vemtora::exchange
