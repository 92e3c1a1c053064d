#pragma once
// Command "pressling": Markdown files (as a rule pages exported from Notion) become
// stand-alone HTML pages, with code and formulas kept intact, Mermaid and WaveDrom
// blocks made into diagrams, local images inlined and an optional watermark.
#include <string>
#include <string_view>
#include <vector>

#include "brenkit/app_logging.hpp"
#include "vemtora/core/command.hpp"

namespace vemtora::pressling {

const brenkit::app_logging::Logger& log();

extern const std::string_view DEFAULT_YAML_CONTENT;

// After "-c", "--config", "-o" or "--output-dir" that is last or followed by an
// argument beginning with "-", an empty argument is added.
std::vector<std::string> rewrite_arguments(const std::vector<std::string>& args);
vemtora::CommandDecl cmd_pressling();

}  // namespace vemtora::pressling
