#pragma once
// The agent run of the AI commands: finding the agent program, the folders and the
// arguments it is given, and running it once.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenkit/app_logging.hpp"
#include "support/result.hpp"

namespace vemtora::mindrel {

// The logger of the AI commands' shared services.
const brenkit::app_logging::Logger& log();

// A folder handed to the agent: a path always counts (its text in the platform's
// notation); a text counts when it is not empty and is passed on unchanged.
class AgentFolder {
  public:
    AgentFolder(const std::filesystem::path& p);
    AgentFolder(std::string text) : text_(std::move(text)) {}
    AgentFolder(const char* text) : text_(text) {}
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

inline constexpr std::string_view default_agy_model = "gemini-3.5-flash-m";

struct RunAgyArgs {
    std::optional<std::filesystem::path> file_path = std::nullopt;  // target file: must exist
    std::string prompt = "";
    std::string default_model = std::string(default_agy_model);  // passed to agy as is
    std::optional<std::filesystem::path> goal_path = std::nullopt;
    std::optional<std::filesystem::path> skill_path = std::nullopt;
    std::optional<AgentFolder> output_dir = std::nullopt;
    std::optional<AgentFolder> prj_folder = std::nullopt;
    bool add_dot_dir = false;
};

// The agent program as the search path finds it; nothing when it is not there.
std::optional<std::filesystem::path> find_agy();
// Nothing when `agy` is found; otherwise the line "❌ 系統中找不到 `agy` 指令，..." is
// logged through `logger` and the failure (false, "系統中找不到 `agy` 指令") is given. Every
// AI command asks it before anything but what ends the command without the agent (the
// frame does, see frame::Binding::uses_agent and ends_without_agent),
// and the runner asks it again before each run.
std::optional<support::Result> agy_missing(const brenkit::app_logging::Logger& logger);

// Runs `agy` once without interaction and waits for it (no time limit). (true, stdout +
// "\n" + stderr) on exit status 0; otherwise (false, the reason). Of each stream only
// the last 256 KiB are kept. An ending signal meanwhile ends the agent and raises
// support::Interrupted.
support::Result run_agy(const RunAgyArgs& args);

// The agent folders of one call, each once, in the order goal, skill, output folder,
// project folder, target file's folder, ".".
std::vector<std::string> agy_folders(const RunAgyArgs& args);
// The argument vector; with `one_line_prompt` (the Windows form) the prompt's line
// feeds become blanks and its carriage returns are dropped.
std::vector<std::string> agy_command(const RunAgyArgs& args, bool one_line_prompt);

}  // namespace vemtora::mindrel
