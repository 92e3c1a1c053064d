#pragma once
// The text of a prompt: paths and references as the agent reads them, the request that
// names the output file, the editor's opening text and the prompt's debug line.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brenkit/app_logging.hpp"
#include "support/result.hpp"

namespace vemtora::exchange {

namespace fs = std::filesystem;
using Logger = brenkit::app_logging::Logger;

// A path as a prompt names it: absolute, with "/" separators, as it stands (square
// brackets included). A path whose text could end or forge the prompt's own syntax
// (support::prompt_safe: a line break that starts a new instruction, a backtick or "@["
// that ends or opens a reference, the 【】 of the prompt's headings) cannot be named: what
// is given in its place holds the path in a form that no agent is ever handed, and
// refuse_unnamed_paths stops the pass before the agent starts. The agent never runs
// without a file its prompt was to name.
std::string prompt_path(const fs::path& path);
// Nothing when prompt_path could name every path in `prompt`; else the failure result of
// the error line (logged) that shows each path it could not name.
std::optional<support::Result> refuse_unnamed_paths(std::string_view prompt, const Logger& logger);

// A value that the working copy or a configuration gives a prompt (a name, version or
// author read from setup.py, a README or a manual, a file's name) as the prompt holds it.
// The value stands in the prompt's own lines, so one that could end or forge the prompt's
// syntax (what prompt_path cannot name in a path) is left out: "" is given, and a warning
// line says what `what` is ("作者") and shows the value with its controls made visible.
std::string prompt_value(std::string_view value, std::string_view what);
// The same for a value the run cannot go without: nothing when the value may stand in a
// prompt, else the failure result of the error line (logged) that shows it.
std::optional<support::Result> refuse_prompt_value(std::string_view value, std::string_view what,
                                                   const Logger& logger);
// The same for the setting `key` of a command's configuration that reaches a prompt and
// that the user did not type in this run (the file may be the working copy's own, found by
// the bare -c search): the line names the key.
std::optional<support::Result> refuse_setting_value(std::string_view value, std::string_view key,
                                                    const Logger& logger);

// "@[" + prompt_path(path) + "]".
std::string reference(const fs::path& path);

// The block that ends a prompt and names the output file; it follows the "]" of the
// last reference and ends with a line feed. An output file that prompt_path leaves out
// is refused by agent_pass before the agent runs.
std::string output_section(const fs::path& output_path);

// The output section itself: "【輸出要求】" + `colon` + the instruction to write `what`
// ("生成的手冊內容") to the output file, ending with a line feed.
std::string output_request(const std::string& colon, const std::string& what, const fs::path& output_path);
// The same for an output file that the caller has already named as prompt_path does.
std::string output_request_named(const std::string& colon, const std::string& what, const std::string& named_path);

// The short output request of the commands whose prompts are brief: write the answer to
// the output file with the tool, and nothing else (no line feed at the end).
std::string brief_output_request(const fs::path& output_path);

// The editor's opening text when the user may add a requirement for generating the
// document `document` ("API 手冊"), one line.
std::string generate_requirement_marker(const std::string& document);
// The debug line of the prompt an agent pass is given, after "🔍 Agy Prompt: " or, in
// the commands that show it as a block of its own, under "Prompt:".
void log_prompt(const std::string& prompt, const Logger& logger);
void log_prompt_block(const std::string& prompt, const Logger& logger);

}  // namespace vemtora::exchange
