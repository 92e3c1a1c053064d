#pragma once
// Texts of the AI commands: the command-function probe, the diff display and the file
// joiner.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "brenkit/app_logging.hpp"

namespace vemtora::mindrel {

// ---- command-function probe ----
// The name of the first `cmd_` function defined in the file ("" when the file is
// missing or has none). A file that cannot be read as UTF-8 text raises.
std::string extract_function_name(const std::filesystem::path& file_path);

// ---- diff display ----
struct DiffArgs {
    std::string old_content = "";
    std::string new_content = "";
    std::string from_file = "Original";
    std::string to_file = "Refactored";
};
// Prints the unified diff of the two texts (added lines green, removed lines red, on a
// terminal only), or a note that nothing changed; nothing at all for an empty old text.
void display_content_diff(const DiffArgs& args);

// ---- file joiner ----
// (path, display name without suffix) pairs.
using FileInfo = std::pair<std::filesystem::path, std::string>;
// One fenced block per readable, non-empty file under a "--- 檔案名稱: ... ---" line.
std::string combine_files_content(const std::vector<FileInfo>& file_info_list,
                                  const brenkit::app_logging::Logger* logger = nullptr);

}  // namespace vemtora::mindrel
