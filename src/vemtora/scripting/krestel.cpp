/*
 * Builds a Bash script with the agent for the "krestel" command, either new from a template or as
 * a refactor of a .sh file already in the working folder. `run` calls its steps in a fixed order:
 * output folder and instruction files, an optional target script, the user's requirement from an
 * editor, the agent's pass, then the save. The first step that returns a Result ends the run. The
 * steps share members set along the way: `out_folder_`, `target_`, `current_content_` and
 * `user_req_`. `build_prompt` and `script_tag` are free functions, so the prompt and the name
 * taken from the answer can be checked apart from the app.
 */
#include "vemtora/scripting/krestel.hpp"

#include "brenkit/fileIO.hpp"
#include "brenkit/fileIO_download.hpp"
#include "brenkit/fileIO_editor.hpp"
#include "brenkit/fileIO_menu.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/regex.hpp"
#include "vemtora/core/answers.hpp"
#include "vemtora/core/instructions.hpp"
#include "vemtora/core/output_places.hpp"
#include "vemtora/core/prompt_text.hpp"
#include "vemtora/core/run_lines.hpp"
#include "vemtora/core/frame.hpp"
#include "vemtora/core/settings.hpp"
#include "vemtora/core/mindrel_texts.hpp"

namespace vemtora::krestel {

namespace fs = std::filesystem;
namespace fileIO = brenkit::fileIO;
using support::Result;

namespace {

constexpr std::string_view features =
    "Features: Manages and executes automated bash scripts using Gemini AI.\n"
    "  - Generates customized bash scripts based on user goals.\n"
    "  - Automatically grants executable permissions (chmod +x).\n"
    "  - Supports Agy goals and skill configurations.\n";

constexpr const char* editor_text = "# 請在此輸入您需要的 Bash 腳本功能或修改需求 (存檔並關閉編輯器以繼續)\n";

}  // namespace

const brenkit::app_logging::Logger& log() { return brenkit::app_logging::lazy_logger("Krestel"); }

// Only the first tag in the script counts. No tag, or a stem that `exchange::plain_file_name`
// rejects, gives nullopt, and the caller then falls back to its own name.
std::optional<ScriptTag> script_tag(const std::string& script_content) {
    // The name stands on the tag's own line: an empty tag never takes a word of the
    // next line (the first command of the script) for the file name.
    static const support::Regex pattern(R"(Script Name:\h*([\w\-\.]+))");
    auto match = pattern.search(script_content);
    if (!match) return std::nullopt;
    std::string tag(match->group(1));
    // The stem is the tag less whatever `support::name_suffix` takes as its suffix: a tag of
    // sync_backup.sh whose suffix is .sh gives the stem sync_backup.
    std::string stem = tag.substr(0, tag.size() - support::name_suffix(tag).size());
    if (!exchange::plain_file_name(stem)) return std::nullopt;
    return ScriptTag{tag, stem};
}

// With a target the agent refactors that script under its fixed name. Without one the agent picks
// the name itself, which reaches the saved file only through the Script Name tag that `script_tag`
// reads.
std::string build_prompt(const PromptArgs& args) {
    std::string prompt = "根據 " + exchange::reference(args.goal_path) + " 裡的 `krestel-automation` 指示與 " +
                         exchange::reference(args.skill_path) + " 技能，\n";
    prompt += args.target ? "請根據指示，對現有的腳本進行重構：\n" : "請根據指示，根據模板與需求生成新的 Bash 腳本：\n";
    prompt += "\n【特定任務設定】:\n";
    prompt += args.target ? "- script_name: " + exchange::prompt_value(args.target->name, "腳本名稱") + ".sh\n"
                          : "- script_name: [請根據 requirements 需求，為此腳本決定一個合適的英文腳本名稱，例如: "
                            "sync_backup.sh]\n";
    prompt += "- requirements: " + args.user_req + "\n";
    prompt += "- template_code: " + exchange::reference(args.template_path) + "\n";
    if (args.target) prompt += "- target_code: " + exchange::reference(args.target->path) + "\n";
    prompt += "\n";
    // The answer is asked for in `agent_output_file`, which is the file `agent_pass` later reads
    // back.
    prompt += exchange::output_request("：", "生成的腳本內容", agent_output_file);
    return prompt;
}

KrestelApp::KrestelApp(const YAML::Node& config_dict) {
    config = frame::settings_section(config_dict);
    const frame::Settings settings(config, DEFAULT_YAML_CONTENT);
    output_dir = settings.text("output_dir");
    goal_path = support::path_from_utf8(settings.text("goal_path"));
    skill_path = support::path_from_utf8(settings.text("skill_path"));
    template_path = support::path_from_utf8(settings.text("template_path"));
    default_model = settings.default_model();
    backup_model = settings.backup_model();
}

// Each step but `choose_target` may end the run early. `choose_target` must come before
// `ask_requirement` and `generate_script`, because the prompt's mode and the diff shown both
// depend on `target_`.
Result KrestelApp::run() {
    if (auto failed = fetch_instructions()) return *failed;
    choose_target();
    if (auto failed = ask_requirement()) return *failed;
    exchange::AgentAnswer script;
    if (auto failed = generate_script(script)) return *failed;
    return save_script(script);
}

// The output folder, the goal and skill files and the script template.
std::optional<Result> KrestelApp::fetch_instructions() {
    log().info("✅ 🚀 開始 Krestel 生成程序。輸出目錄：" + output_dir);
    // This one folder serves as the agent's output directory and as the place where the script is
    // saved.
    out_folder_ = support::lexical_path(support::path_from_utf8(output_dir));
    if (auto failed = exchange::prepare_output_dir(out_folder_, log())) return *failed;

    if (auto missing = exchange::fetch_goal_and_skill(goal_path, skill_path, log())) return *missing;
    if (fileIO::load_or_download_content(template_path,
                                         exchange::download_url(exchange::template_folder, template_path),
                                         "Bash 腳本模板", &log())
            .empty()) {
        log().error("❌ 無法取得必要的模板檔案。");
        return Result::failure("無法取得必要的模板檔案。");
    }
    return std::nullopt;
}

// A script picked from those present is refactored; without one a new script is generated.
void KrestelApp::choose_target() {
    // The search is recursive from the current directory, so scripts in subfolders can be picked
    // too. If none are found, no question is asked and a new script is generated.
    auto scripts = fileIO::find_files_with_extensions("./", {.extensions = {".sh"}, .recursive = true, .logger = &log()});
    if (scripts.paths.empty()) return;
    support::echo("\n--- 📝 偵測到現有腳本，您可以選擇一個進行重構 (直接按 Enter 跳過並生成新腳本) ---");
    auto chosen = fileIO::interactive_select_files(scripts.paths, scripts.names, ".sh", fileIO::Picks::one);
    // An empty choice (Enter) leaves `target_` unset, which means generate mode.
    if (chosen.empty()) return;
    target_ = Target{chosen.front().second, chosen.front().first};
    exchange::log_refactor_mode(target_->name + ".sh", log());
    // This content is used only for the before/after diff shown once the agent answers.
    current_content_ = fileIO::load_local_file_content(target_->path, "現有腳本內容", &log());
}

std::optional<Result> KrestelApp::ask_requirement() {
    support::echo("\n--- 🐚 AI Krestel 助手 ---");
    auto typed = fileIO::get_user_input_via_editor(editor_text, "Bash 腳本需求", &log());
    // A failed editor and an empty requirement are reported with different results; only the
    // second is logged here.
    if (!typed) return exchange::editor_failed();
    user_req_ = std::move(*typed);
    if (user_req_.empty()) {
        log().warning("⚠️ 未獲取到有效需求，程序結束。");
        return Result::failure("未獲取到有效需求，程序結束。");
    }
    return std::nullopt;
}

// The agent's pass; its answer is the script, shown against the refactored one.
std::optional<Result> KrestelApp::generate_script(exchange::AgentAnswer& script) {
    log().info("✅ 🤖 正在請求 AI " + std::string(target_ ? "重構" : "根據模板生成") + "腳本 ⏳...");
    std::string prompt = build_prompt({.goal_path = goal_path, .skill_path = skill_path,
                                       .template_path = template_path, .user_req = user_req_, .target = target_});
    exchange::log_prompt_block(prompt, log());

    script = exchange::agent_pass(agent_output_file,
                                  {.prompt = prompt, .default_model = default_model, .goal_path = goal_path,
                                   .skill_path = skill_path, .output_dir = out_folder_, .add_dot_dir = true},
                                  "AI 產出的 Bash 腳本", log());
    // A failed pass and a pass that produced no text are separate failures; either one stops the
    // run before anything is written.
    if (!script.ok) {
        log().error("❌ AI " + mode() + "腳本失敗: " + script.text);
        return Result::failure("AI 執行失敗: " + script.text);
    }
    if (script.text.empty()) {
        log().error("❌ 無法讀取 AI 產出的腳本內容。");
        return Result::failure("無法讀取 AI 產出的腳本內容。");
    }
    // The diff is shown only in refactor mode, since a new script has nothing to compare against.
    if (target_)
        mindrel::display_content_diff({.old_content = current_content_, .new_content = script.text,
                                       .from_file = target_->name + ".sh (Original)",
                                       .to_file = target_->name + ".sh (Refactored)"});
    return std::nullopt;
}

// Saved under the name its tag gives (else the refactored script's, else a fixed one),
// free in the output folder, and made executable.
Result KrestelApp::save_script(exchange::AgentAnswer& script) {
    const std::string& script_content = script.text;
    // The name comes from the first of these that applies: the answer's tag, then the refactored
    // script's name, then generated_script. A refactor is therefore saved beside the original
    // rather than over it whenever the name is taken.
    std::string file_stem = target_ ? target_->name : "generated_script";
    if (auto tag = script_tag(script_content)) {
        log().info("✅ 📝 偵測到腳本名稱標籤：" + tag->tag);
        file_stem = tag->stem;
    }

    // This yields a name not yet used in `out_folder_`. If no free name can be found, the run
    // fails with `fileIO::no_unique_path` and nothing is saved.
    auto unique = fileIO::get_unique_path(out_folder_, file_stem, ".sh", &log());
    if (!unique) return Result::failure(fileIO::no_unique_path);
    fs::path out_path = fileIO::setup_output_file(out_folder_, support::utf8_text(unique->filename()), &log());
    // The script is written with LF line ends whatever the platform. `script.file` is passed
    // along, so the agent's answer file is dealt with by `save_answer`.
    auto saved = exchange::save_answer(out_path, script_content, script.file, "Bash 腳本", log(), exchange::LineEnds::lf);
    if (!saved.ok) {
        log().error("❌ 儲存腳本失敗: " + saved.text);
        return Result::failure(saved.text);
    }

    std::string name = support::utf8_text(out_path.filename());
    std::string why;
    // A failed chmod only warns: the saved script still counts as produced.
    switch (support::make_executable(out_path, &why)) {
        case support::Executable::made: log().info("✅ 已自動為腳本加上執行權限 (chmod +x)：" + name); break;
        case support::Executable::failed: log().warning("⚠️ 無法設定執行權限：" + why); break;
        case support::Executable::not_needed: break;  // Windows: bash runs the script without such bits
    }

    log().info("🎉 成功完成" + mode() + "！檔案已更新：" + support::utf8_text(out_path));
    // The result names the file. `marked_result` in the declaration below sets this command's
    // results apart from those of the other commands.
    return exchange::produced(name);
}

// The `-o` example and `output_dir_help` describe the same output folder that the constructor
// reads as `output_dir`.
vemtora::CommandDecl cmd_krestel() {
    return frame::declare({.name = "krestel",
                           .help = "CLI application for managing and executing bash scripts.",
                           .epilog = frame::epilog(
                               frame::usual_examples("krestel", {.more = {{"Specify the output directory:",
                                                                           "vemtora krestel -o ./my-scripts"}}}),
                               features),
                           .options = {.output_dir_help = "Specify the output directory for generated script."},
                           .binding = {.default_yaml = DEFAULT_YAML_CONTENT,
                                       .log = &log(),
                                       .marked_result = true,
                                       .run = frame::runs_app<KrestelApp>()},
                           .editor_input = "Bash 腳本需求"});
}

}  // namespace vemtora::krestel
