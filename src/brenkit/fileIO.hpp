#pragma once
// Files of the working copy, and the rule on links that every read, write and search follows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brenkit/app_logging.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace brenkit::fileIO {

namespace fs = std::filesystem;
using Logger = app_logging::Logger;

// ---- the working copy's links ----------------------------------------------------
// A cloned repository chooses the symbolic links it holds, so one rule serves every
// read, write, deletion and search: a path inside the working copy (the current folder)
// whose final target, after every link, lies outside it is refused. What the refusal says
// was not done:
enum class Deed { read, write, remove, offer };
// The one line that refuses `path` for `deed`, naming the link and where it leads;
// nothing when every link on the way stays inside, or when `path` names a place outside
// by itself (absolute elsewhere, or leaving through ".."). A deletion looks at the folders
// on the way only: a link itself may go. A place the user named (NamedPlaces) is the
// user's wherever its links lead; what lies below it follows the rule from there. On
// Windows the line also refuses a read or a write of a name kept for a device, and a
// write of a name that ends in a blank or a dot, whoever named it.
std::optional<std::string> leaves_working_copy(const fs::path& path, Deed deed);
// The link that this rule finds on the way to `path` (relative to the working copy)
// and the place it leads to; nothing when the rule lets the path be.
std::optional<support::LinkOut> link_leading_out(const fs::path& path);
// A path that the repository gives, for a place of its own choosing (a picture a page
// shows, a place that a configuration found by the bare -c search sets), may reach no
// further than the working copy and the places the user named: by its own words (made
// absolute, ".." taken with the part before it) and by where it leads once every link on
// the way is followed. The one line that refuses it for `deed`; nothing when it stays
// there. A place outside is judged by its words alone and never opened.
std::optional<std::string> out_of_reach(const fs::path& path, Deed deed);

// The places the user named for a run (a configuration given with -c PATH and the
// settings in it, a folder given with -o, a file given on the command line and the folder
// it lies in), for as long as the object lives.
class NamedPlaces {
  public:
    NamedPlaces() = default;
    NamedPlaces(const NamedPlaces&) = delete;
    NamedPlaces& operator=(const NamedPlaces&) = delete;
    ~NamedPlaces();
    void add(const fs::path& place);

  private:
    std::vector<fs::path> added_;
};

// While one lives, the rule judges each folder once and then looks only at a file's own
// name: for a run that reads and writes many files in a few folders (pages, images, an
// index) and runs nothing that could change those folders meanwhile (no agent, no other
// program, no change of the current folder: the one it began in is the working copy until
// it ends). The verdicts go when it ends, or when the places named change.
class SteadyFolders {
  public:
    SteadyFolders();
    SteadyFolders(const SteadyFolders&) = delete;
    SteadyFolders& operator=(const SteadyFolders&) = delete;
    ~SteadyFolders();
};

// ---- local files -------------------------------------------------------------------
// The largest text file of a project that is read whole (16 MiB: README, setup.py,
// sources, manuals, scripts): far beyond any real one, small enough that a wrong file
// cannot exhaust the memory.
inline constexpr std::uintmax_t max_text_bytes = std::uintmax_t{16} << 20;
// The largest answer of the agent that is read (8 MiB): far beyond any document or
// program it writes.
inline constexpr std::uintmax_t max_answer_bytes = std::uintmax_t{8} << 20;

struct ReadOptions {
    std::uintmax_t limit = max_text_bytes;
    bool follow_links = true;  // false: a path that is a link itself, or a hard link, is refused
};
// A file read whole, as every file of the working copy is read: the link rule above, then
// a regular file (no folder, device, FIFO or socket) of at most `limit` bytes.
struct LocalFile {
    enum class Outcome { read, missing, refused };
    Outcome outcome = Outcome::missing;
    std::string bytes{};
    std::string reason{};  // why it was refused, as the user reads it
    bool by_rule = false;  // refused by the rule above, before the file itself was looked at
};
LocalFile read_local_file(const fs::path& path, const ReadOptions& options = {});
// The bytes of a file that the command cannot do without, as read_local_file reads them:
// a folder, or a file it does not read, raises std::runtime_error ("Is a directory: 'x'",
// "cannot read 'x': reason"), which ends the command with the runtime's error report.
std::string read_or_throw(const fs::path& path);
// The line of a refused read: "無法讀取" + label + ": " + path + ": " + reason.
std::string read_refused(const std::string& label, const fs::path& path, const std::string& reason);

// The file's text as read_local_file reads it and local_text decodes it; "" when it is
// missing (a warning), refused or no text in its encoding (an error that names the file
// and says why), as local_text gives it.
std::string load_local_file_content(const fs::path& path, const std::string& label = "檔案",
                                    const Logger* logger = nullptr);
// The text without a leading UTF-8 byte-order mark, which some editors (Notepad did by
// default) and agents write.
std::string without_byte_order_mark(std::string text);
// The text of what read_local_file gave for `path`, decoded as every text file is
// (support::decode_text: UTF-8 with or without its mark, UTF-16 after its mark; the mark
// dropped). Nothing when it is missing (a warning), refused (an error that says why) or no
// text in its encoding (an error that names the file and says to save it as UTF-8).
std::optional<std::string> local_text(LocalFile file, const fs::path& path, const std::string& label,
                                      const Logger* logger);
// The line of a file that is no text in its encoding.
std::string not_text_line(const std::string& label, const fs::path& path);
// Saves through write_file_atomic, after the link rule.
support::Result save_local_file_content(const fs::path& path, const std::string& text,
                                        const std::string& label = "檔案", const Logger* logger = nullptr);
// Deletes the file (never a folder); an absent file is no failure. Nothing is deleted
// through a linked folder that leads out of the working copy (a warning says so when
// something is there).
void remove_file(const fs::path& path);
// Deletes a file that the program keeps for itself (an answer, a scratch file), as
// support::remove_own_file does (on Windows a read-only one too), after the same link rule:
// the line that says why it is still there, or nothing when it is gone.
std::optional<std::string> remove_own_file(const fs::path& path);
void remove_directory(const fs::path& path);

// The folder exists afterwards (with its parents); false when it cannot be made or the
// link rule refuses it.
bool setup_output_dir(const fs::path& folder, const Logger* logger = nullptr);
fs::path setup_output_file(const fs::path& folder, const std::string& file_name, const Logger* logger = nullptr);
// folder/stem+suffix, or folder/stem_1+suffix, _2, ... whichever is free. The search gives
// up, with an error line, after max_unique_path_tries names, and at once for a name holding
// a NUL (the system would read it cut short there): nothing is given then, and the caller
// fails with no_unique_path.
inline constexpr int max_unique_path_tries = 10000;
inline constexpr const char* no_unique_path = "找不到可用的檔名";
std::optional<fs::path> get_unique_path(const fs::path& folder, const std::string& stem, const std::string& suffix,
                                        const Logger* logger = nullptr);
// 0 for an existing folder, 1 for an existing file, -1 when nothing is there.
int get_path_type(const fs::path& path, const Logger* logger = nullptr);

struct DirectoryList {
    std::vector<fs::path> paths{};
    std::vector<std::string> names{};
};
struct DirectoryOptions {
    std::vector<std::string> exclude_prefixes{};
    std::vector<std::string> exclude_names{};
    std::vector<std::string> exclude_suffixes{};
};
// Sub-folders of `root_path` that no exclusion hits, sorted by name; a linked one that
// leads out of the working copy is left out, with a warning.
DirectoryList get_directory_list(const fs::path& root_path, const DirectoryOptions& options = {});

struct PackageInfo {
    std::string name = "unknown";
    std::string version = "unknown";
    std::optional<std::string> author{};
};
// name= / version= / author= of ./setup.py; "unknown" for what is not found.
PackageInfo get_package_name_version();
// The console command that setup.py declares (entry_points console_scripts), else `fallback`.
std::string get_cli_name(const fs::path& setup_py, const std::string& fallback);

}  // namespace brenkit::fileIO
