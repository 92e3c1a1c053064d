#pragma once
// Finding files and letting the user choose among them or among documents to download.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brenkit/app_logging.hpp"

namespace brenkit::fileIO {

namespace fs = std::filesystem;
using Logger = app_logging::Logger;

struct FoundFiles {
    std::vector<fs::path> paths{};
    std::vector<std::string> names{};  // file names without their suffix
};
struct FindOptions {
    std::vector<std::string> extensions{};   // ".yaml", ".md", ... (case-insensitive); empty = every file
    bool recursive = false;
    std::vector<std::string> prefix{};       // name beginnings; empty = any name (in any letters' case
                                             // where the file system takes names so)
    std::vector<std::string> exclude_paths{};  // folder names (or paths) not descended into
    bool skip_hidden = false;  // leave out files marked hidden or system (Windows' attributes)
    const Logger* logger = nullptr;
};
// Matching regular files, sorted by path so that results are reproducible. A file (or
// the folder searched) whose link leads out of the working copy is left out, with a
// warning that names it.
FoundFiles find_files_with_extensions(const fs::path& folder, const FindOptions& options = {});

using Choice = std::pair<fs::path, std::string>;
// The 0-based entries that a menu answer names, in the order given and each once:
// numbers from 1 and ranges such as 2-5, separated by blanks or commas, or "a" for all.
// An empty answer names none; nothing when the answer is not valid for `count` entries.
std::optional<std::vector<size_t>> parse_selection(const std::string& answer, size_t count);
// How many entries of a file menu count: several (numbers, ranges, "a") or one number.
enum class Picks { several, one };
// A numbered menu of the names (each followed by `extension`); with Picks::several the
// answer may hold several numbers, ranges such as 2-5, or "a" for all, with Picks::one a
// single number. Enter alone chooses nothing.
std::vector<Choice> interactive_select_files(const std::vector<fs::path>& paths,
                                             const std::vector<std::string>& names,
                                             const std::string& extension = "", Picks picks = Picks::several);
struct ScanOptions {
    std::vector<std::string> extensions{};
    std::vector<std::string> exclude_names{};  // stems left out
    std::vector<std::string> exclude_paths{};  // folder names not descended into
    std::string label = "檔案";
    const Logger* logger = nullptr;
    bool auto_select_single = false;
    Picks picks = Picks::several;
};
// Finds matching files below `folder` (recursively) and lets the user choose.
std::vector<Choice> scan_and_select_files(const fs::path& folder, const ScanOptions& options = {});

// A numbered list of options under `title`; Enter takes the default (a 1-based number
// as text). Returns the chosen option's text.
// The question of most such menus.
inline constexpr const char* number_prompt = "💬 請輸入編號";
std::string select_option(const std::string& prompt, const std::vector<std::string>& options,
                          const std::string& default_number = "1", const std::string& title = "");

// Documents offered for download: the menu text and the file's address.
struct RegistryEntry {
    std::string display{};
    std::string url{};
};
// A numbered menu of the entries under `title`; each chosen document is saved in
// `output_dir` under the last component of its address (a present file is kept).
// Returns the paths of the chosen documents that are there afterwards.
std::vector<fs::path> download_and_save_from_registry(const std::vector<RegistryEntry>& registry,
                                                      const fs::path& output_dir, const std::string& title = "",
                                                      const std::string& label_prefix = "",
                                                      const Logger* logger = nullptr);

}  // namespace brenkit::fileIO
