#include "vemtora/core/mindrel_workspace.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "brenkit/fileIO.hpp"
#include "brenkit/fileIO_yaml.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"

namespace vemtora::mindrel {

namespace fs = std::filesystem;
using brenkit::app_logging::Logger;

// ---- agent workspace ----

namespace {

using brenkit::fileIO::ScalarKind;

class WorkspaceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The text form a value takes when it is put into a line.
std::string display_text(const YAML::Node& node) {
    if (!node.IsDefined() || node.IsNull()) return "None";
    if (node.IsScalar()) {
        switch (brenkit::fileIO::scalar_kind(node)) {
            case ScalarKind::null: return "None";
            case ScalarKind::boolean: return node.as<bool>() ? "True" : "False";
            case ScalarKind::integer:
                try {
                    return std::to_string(node.as<long long>());
                } catch (const YAML::Exception&) {
                    return node.Scalar();
                }
            case ScalarKind::floating: {
                std::string t = fmt::format("{}", node.as<double>());
                if (t.find_first_of(".eni") == std::string::npos) t += ".0";
                return t;
            }
            case ScalarKind::text: return node.Scalar();
        }
    }
    YAML::Emitter emitter;
    emitter << YAML::Flow << node;
    return emitter.c_str();
}

bool is_text(const YAML::Node& node) {
    return node.IsScalar() && brenkit::fileIO::scalar_kind(node) == ScalarKind::text;
}

// A value that is used as text itself: anything else stops the run.
std::string require_text(const YAML::Node& node, const std::string& what) {
    if (!is_text(node)) throw WorkspaceError(what + " must be text, got " + display_text(node));
    return node.Scalar();
}

// A key's value: the default when the key is missing, the value's text form otherwise.
std::string field(const YAML::Node& map, const std::string& key, const std::string& fallback) {
    const YAML::Node value = map[key];
    return value.IsDefined() ? display_text(value) : fallback;
}

// The entries of `commands`: a list of mappings; an absent or empty value has none.
std::vector<YAML::Node> command_entries(const YAML::Node& data) {
    const YAML::Node commands = data["commands"];
    std::vector<YAML::Node> entries;
    if (!commands.IsDefined()) return entries;
    if (commands.IsSequence()) {
        for (const auto& entry : commands) {
            if (!entry.IsMap()) throw WorkspaceError("a command entry is not a mapping: " + display_text(entry));
            entries.push_back(entry);
        }
        return entries;
    }
    const bool empty = (commands.IsMap() && commands.size() == 0) || (is_text(commands) && commands.Scalar().empty());
    if (!empty) throw WorkspaceError("commands is not a list: " + display_text(commands));
    return entries;
}

// A skill name becomes one folder under .agents/skills: it must not climb out of it.
bool is_safe_skill_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of("/\\") != std::string::npos) return false;
    const fs::path p = support::path_from_utf8(name);
    return !p.is_absolute() && !p.has_root_name() && !p.has_root_directory();
}

std::string reformat_prompt_line(const std::string& line) {
    const std::string_view trimmed = support::strip(line);
    if (trimmed.empty()) return "";
    std::vector<char32_t> chars;
    for (size_t pos = 0; pos < trimmed.size() && chars.size() < 3;) chars.push_back(support::next_code_point(trimmed, pos));
    const bool numbered =
        support::unicode::is_digit(chars[0]) && ((chars.size() > 1 && chars[1] == U'.') || (chars.size() > 2 && chars[2] == U'.'));
    if (numbered || chars[0] == U'-' || chars[0] == U'*') return line;
    return "- " + std::string(trimmed);
}

std::string reformat_prompt(const std::string& prompt) {
    std::vector<std::string> lines;
    for (const auto& line : support::split(support::strip(prompt), "\n")) lines.push_back(reformat_prompt_line(line));
    return std::string(support::strip(support::join(lines, "\n")));
}

constexpr std::string_view combined_header =
    "---\n"
    "name: agy-commands\n"
    "description: 處理程式碼審查、刪除、重構命名、API 抽離、API 替換、加上註解、新增功能與選項提示的自訂指令集。\n"
    "---\n"
    "\n"
    "# agy-commands 自訂指令集\n"
    "\n"
    "> 來源設定檔：`_agy/skill/agy-commands.yaml`  \n"
    "> 回覆語言：**繁體中文**（無特別指示時）\n"
    "\n"
    "## 指令語法與範圍指定規範（極重要）\n"
    "\n"
    "- **指令輸入格式**：`@檔案名稱 [行數範圍] /斜線指令 [需求描述]`\n"
    "  - 例：`@cli.py 117-140 /review 檢查可讀性`\n"
    "- **範圍限制原則**：指定行數範圍時，**僅限操作該範圍**，不隨意修改範圍外的程式碼。\n"
    "- **預設行為**：未指定行數或檔案時，對整個片段或當前開啟檔案執行。\n"
    "\n"
    "---\n"
    "\n"
    "## 指令定義\n";

constexpr std::string_view agents_md_heading = "# Workspace Rules: ";

void write_workspace(const fs::path& path, const Logger* logger, bool sync_agents_md) {
    namespace fileIO = brenkit::fileIO;
    const auto loaded = fileIO::load_yaml_config(path);
    if (!loaded || !fileIO::truthy(*loaded)) return;
    const YAML::Node& data = *loaded;
    if (!data.IsMap()) throw WorkspaceError("the command set is not a mapping");

    const std::vector<YAML::Node> commands = command_entries(data);
    const YAML::Node rules_node = data["global_rules"];
    const std::string global_rules = rules_node.IsDefined() ? display_text(rules_node) : "";
    const std::string set_name = field(data, "name", "agy-commands");
    const fs::path skills = fs::path(".agents") / "skills";

    for (const auto& entry : commands) {
        const std::string cmd = field(entry, "cmd", "");
        const YAML::Node name_node = entry["name"];
        const std::string name = name_node.IsDefined() ? display_text(name_node) : "unnamed-skill";
        const std::string text = "---\nname: " + name + "\ndescription: " + field(entry, "description", "") +
                                 "\n---\n\n" + global_rules + "\n\n### 指令執行規範 (" + cmd + ")\n" +
                                 field(entry, "prompt", "");
        if (name_node.IsDefined()) require_text(name_node, "name");
        if (!is_safe_skill_name(name)) {
            if (logger) logger->error("❌ 技能名稱不可含路徑，已略過: " + name);
            continue;
        }
        fileIO::save_local_file_content(skills / support::path_from_utf8(name) / "SKILL.md", text, "Agy Skill (" + name + ")", logger);
    }

    std::vector<std::string> blocks;
    for (size_t i = 0; i < commands.size(); ++i) {
        const YAML::Node& entry = commands[i];
        blocks.push_back("### " + std::to_string(i + 1) + ". `" + field(entry, "cmd", "None") + "` — " +
                         field(entry, "description", "None"));
        const YAML::Node prompt = entry["prompt"];
        blocks.push_back(reformat_prompt(prompt.IsDefined() ? require_text(prompt, "prompt") : ""));
        blocks.emplace_back();
    }
    fileIO::save_local_file_content(skills / "agy-commands" / "SKILL.md",
                                    std::string(combined_header) + "\n" + support::join(blocks, "\n"),
                                    "Agy Skill (agy-commands)", logger);

    if (!sync_agents_md) return;
    // The rules file is replaced only when this writer made it (it opens with the
    // heading below): one the user wrote by hand is theirs to keep.
    const fs::path agents_md = fs::path(".agents") / "AGENTS.md";
    if (auto existing = fileIO::read_local_file(agents_md); existing.outcome == fileIO::LocalFile::Outcome::refused) {
        if (logger) logger->error("❌ " + fileIO::read_refused("Agy Agents 規則", agents_md, existing.reason));
        return;
    } else if (!existing.bytes.empty() && !existing.bytes.starts_with(agents_md_heading)) {
        if (logger)
            logger->warning("⚠️ " + support::generic_utf8_text(agents_md) + " 不是由 agy-commands 產生的檔案，已保留原內容，未更新。");
        return;
    }
    std::vector<std::string> lines{std::string(agents_md_heading) + set_name, "",
                                   rules_node.IsDefined() ? require_text(rules_node, "global_rules") : "",
                                   "---", "## 指令集總覽", "", "| 指令 | 名稱 | 描述 |", "| :--- | :--- | :--- |"};
    for (const auto& entry : commands)
        lines.push_back("| **" + field(entry, "cmd", "None") + "** | " + field(entry, "name", "None") + " | " +
                        field(entry, "description", "None") + " |");
    lines.emplace_back();
    lines.emplace_back("## 詳細指令定義");
    for (const auto& entry : commands) {
        lines.push_back("### " + field(entry, "cmd", "None") + " (" + field(entry, "name", "None") + ")");
        const YAML::Node prompt = entry["prompt"];
        lines.push_back(prompt.IsDefined() ? require_text(prompt, "prompt") : "");
    }
    fileIO::save_local_file_content(agents_md, support::join(lines, "\n"), "Agy Agents 規則", logger);
}

}  // namespace

void sync_agy_commands_to_agents(const fs::path& file_path, const Logger* logger, bool sync_agents_md) {
    if (!fs::exists(file_path)) return;
    try {
        write_workspace(file_path, logger, sync_agents_md);
    } catch (const std::exception& e) {
        if (logger)
            logger->error("❌ 轉換 " + support::utf8_text(file_path.filename()) + " 為 agy 格式時出錯: " + e.what());
    }
}

}  // namespace vemtora::mindrel
