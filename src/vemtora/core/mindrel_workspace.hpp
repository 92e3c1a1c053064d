#pragma once
// The agent workspace written from a command set file.
#include <filesystem>

#include "brenkit/app_logging.hpp"

namespace vemtora::mindrel {

// Writes .agents/skills/<name>/SKILL.md per command, the combined
// .agents/skills/agy-commands/SKILL.md and (when `sync_agents_md`) .agents/AGENTS.md
// from a command set file. Failures are reported through `logger` and never raised.
void sync_agy_commands_to_agents(const std::filesystem::path& file_path,
                                 const brenkit::app_logging::Logger* logger = nullptr, bool sync_agents_md = true);

}  // namespace vemtora::mindrel
