#include "vemtora/core/mindrel.hpp"

#include <algorithm>

#include "support/interrupt.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace vemtora::mindrel {

namespace fs = std::filesystem;
using brenkit::app_logging::Logger;

const brenkit::app_logging::Logger& log() { return brenkit::app_logging::lazy_logger("Mindrel"); }

namespace {

// A path as text the way the platform's path type prints it lexically: empty and "."
// components dropped, no trailing separator, "." for nothing at all.
std::string path_text(const fs::path& p) { return support::utf8_text(support::lexical_path(p)); }

std::string parent_text(const fs::path& p) {
    return support::utf8_text(support::parent_or_dot(support::lexical_path(p)));
}

}  // namespace

AgentFolder::AgentFolder(const fs::path& p) : text_(path_text(p)) {}

// ---- agent runner ----

std::vector<std::string> agy_folders(const RunAgyArgs& args) {
    std::vector<std::string> dirs;
    if (args.goal_path) dirs.push_back(parent_text(*args.goal_path));
    if (args.skill_path) dirs.push_back(parent_text(*args.skill_path));
    if (args.output_dir && !args.output_dir->text().empty()) dirs.push_back(args.output_dir->text());
    if (args.prj_folder && !args.prj_folder->text().empty()) dirs.push_back(args.prj_folder->text());
    if (args.file_path) dirs.push_back(parent_text(*args.file_path));
    if (args.add_dot_dir) dirs.push_back(".");
    // Exact text comparison: the first occurrence of each folder keeps its place.
    std::vector<std::string> unique;
    for (auto& d : dirs)
        if (std::find(unique.begin(), unique.end(), d) == unique.end()) unique.push_back(std::move(d));
    return unique;
}

std::vector<std::string> agy_command(const RunAgyArgs& args, bool one_line_prompt) {
    std::vector<std::string> cmd{"agy"};
    for (const auto& dir : agy_folders(args)) {
        cmd.push_back("--add-dir");
        cmd.push_back(dir);
    }
    cmd.push_back("--model");
    cmd.push_back(args.default_model);
    cmd.push_back("--dangerously-skip-permissions");
    cmd.push_back("--print");
    if (one_line_prompt) cmd.push_back(support::replace_all(support::replace_all(args.prompt, "\n", " "), "\r", ""));
    else cmd.push_back(args.prompt);
    return cmd;
}

std::optional<fs::path> find_agy() { return support::find_executable("agy"); }

std::optional<support::Result> agy_missing(const Logger& logger) {
    if (find_agy()) return std::nullopt;
    logger.error("❌ 系統中找不到 `agy` 指令，請確認 agy CLI 是否已正確安裝並加入 PATH。");
    return support::Result::failure("系統中找不到 `agy` 指令");
}

namespace {

// A failing agent's reason longer than this is a flood: shown once, by the runner, and
// summed up by the end of its last line, at most `summary_bytes`; a flood without line
// ends (a minified dump) is shown by its last `line_bytes` only.
constexpr size_t long_reason_bytes = 4096;
constexpr size_t line_bytes = 1024;
constexpr size_t summary_bytes = 200;

// The last `limit` bytes of `text` or fewer, beginning where a character does.
std::string_view end_of(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t from = text.size() - limit;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    return text.substr(from);
}

// The end of what a failing agent wrote, as it is shown: a flood (more than the runner
// kept, or a long text) begins with its first whole line, or, having none, is cut to its
// last `line_bytes`; `left_out` counts all the bytes before it.
struct Tail {
    std::string text;
    size_t left_out = 0;
    bool flood = false;
};

Tail shown_tail(std::string_view kept, size_t left_out) {
    // A line end that only ends the last line leaves no whole line to begin with.
    const auto line_end = kept.find('\n');
    const bool lines = line_end != std::string_view::npos && !support::strip(kept.substr(line_end + 1)).empty();
    const bool flood = left_out > 0 || kept.size() > long_reason_bytes;
    if (flood && !lines) {
        const std::string_view cut = end_of(kept, line_bytes);
        left_out += kept.size() - cut.size();
        kept = cut;
    } else if (left_out > 0) {
        kept.remove_prefix(line_end + 1);
        left_out += line_end + 1;
    }
    return {std::string(support::strip(support::normalize_newlines(support::decode_replace(kept)))), left_out,
            flood};
}

// The line that sums a flood up: its last line, by its end only when that is long.
std::string last_line(const std::string& text) {
    const auto line_start = text.rfind('\n');
    return std::string(end_of(line_start == std::string::npos ? text : text.substr(line_start + 1), summary_bytes));
}

}  // namespace

support::Result run_agy(const RunAgyArgs& args) {
    const Logger& logger = log();
    if (args.file_path && !fs::exists(*args.file_path)) {
        const std::string path = path_text(*args.file_path);
        logger.error("❌ 找不到目標檔案: " + path);
        return support::Result::failure("找不到目標檔案: " + path);
    }
    if (auto missing = agy_missing(logger)) return *missing;
    // Windows: npm installs agy as a command script. The runner starts the node program
    // that npm's script names directly, but a script of the user's own still goes through
    // the command interpreter, which takes one line only: the prompt is one line there.
    const bool use_shell = support::is_windows();
    const std::vector<std::string> agy_cmd = agy_command(args, use_shell);
    // A prompt longer than the system passes as one argument could only fail to start.
    if (const auto limit = support::argument_size_limit(); limit && agy_cmd.back().size() > *limit) {
        const std::string reason = "提示詞長度 " + std::to_string(agy_cmd.back().size()) +
                                   " 位元組，超過系統對單一命令列參數的上限 " + std::to_string(*limit) + " 位元組";
        logger.error("❌ " + reason + "，未執行 agy。");
        return support::Result::failure(reason);
    }
    const std::string target_name =
        args.file_path ? support::utf8_text(args.file_path->filename()) : std::string("專案 (Project)");
    logger.info("✅ ⏳ 正在透過 agy 使用 " + args.default_model + " 處理 " + target_name + "...");

    try {
        logger.debug(std::string("🔍 [run_agy] 使用 shell 執行: ") + (use_shell ? "True" : "False") +
                     ", agy_cmd: " + support::join(agy_cmd, " "));
        support::RunOptions options;
        // Only the end of the agent's streams is ever shown (as the reason of a failed
        // run); a flood of output must not fill the memory.
        options.tail_limit = 256 * 1024;
        // The agent works for this run only: nothing it starts may outlive its pass or
        // this program, nor write an answer once the run has ended.
        options.contained = true;
        const auto run = support::run_process(agy_cmd, options);
        const std::string out = support::normalize_newlines(support::decode_replace(run.out));
        const std::string err = support::normalize_newlines(support::decode_replace(run.err));
        if (run.status == 0) return support::Result::success(out + "\n" + err);

        logger.error("❌ agy 執行失敗 (Exit Code: " + std::to_string(run.status) + ")");
        const bool from_err = !support::strip(err).empty();
        const Tail tail = shown_tail(from_err ? run.err : run.out, from_err ? run.err_left_out : run.out_left_out);
        std::string err_msg = tail.text;
        if (err_msg.empty()) err_msg = "agy 執行期間發生錯誤 (無輸出)";
        if (!tail.flood) {
            logger.error("⚠️ 錯誤訊息:\n" + err_msg);
            return support::Result::failure(err_msg);
        }
        // A flood is shown here once, and the lines that sum the failure up give its last line.
        const std::string left_out =
            tail.left_out ? "…（前面 " + std::to_string(tail.left_out) + " 位元組的輸出已略去）\n" : "";
        logger.error("⚠️ 錯誤訊息:\n" + left_out + err_msg);
        return support::Result::failure(last_line(err_msg));
    } catch (const support::Interrupted&) {
        // Said before the clean-ups on the way up say what they kept, and on a line of its
        // own: the terminal shows ^C where the cursor stood.
        logger.warning("\n⚠️ 執行已中斷，已停止 agy。");
        throw;
    } catch (const std::exception& e) {
        logger.exception(std::string("❌ 呼叫 agy 指令時發生系統級異常: ") + e.what());
        return support::Result::failure(std::string("系統級異常: ") + e.what());
    }
}

}  // namespace vemtora::mindrel
