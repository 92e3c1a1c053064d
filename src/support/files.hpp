#pragma once
#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace support {

// A read of a file that must be a regular file of bounded size.
struct BoundedRead {
    enum class Outcome { read, missing, link, hard_link, not_regular, too_large, failed };
    Outcome outcome = Outcome::failed;
    std::string bytes{};   // the content, when read
    std::string reason{};  // the system's message, when failed
};
// Reads a regular file of at most `limit` bytes. Anything else is refused: a folder, a
// device, a FIFO or a socket is never read (a FIFO is never opened so that it could
// block), and a larger file is refused by its size before any reading. A file whose
// size says nothing (such as /proc files) is read only until it passes the limit.
// Without `follow_links` a path that is itself a symbolic link (on Windows any reparse
// point) is refused as `link`, and a file that has another name besides this one (a hard
// link, which may stand for a file anywhere on the same file system) as `hard_link`, both
// checked on the open file. Nothing at the path is `missing`.
BoundedRead read_regular_file(const std::filesystem::path& p, std::uintmax_t limit, bool follow_links = true);

// A regular file opened for reading piece by piece, for what is too large to hold at once:
// opened and refused as read_regular_file opens and refuses (`outcome()` is `read` once
// it is open), and a file that grows past `limit` while it is read is `too_large`.
class FileReader {
  public:
    FileReader(const std::filesystem::path& p, std::uintmax_t limit, bool follow_links = true);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    BoundedRead::Outcome outcome() const { return outcome_; }
    // The system's message, when the outcome is `failed`.
    const std::string& reason() const { return reason_; }
    // The size of the open file when it was opened.
    std::uintmax_t size() const { return size_; }
    // Up to `n` bytes into `out`: how many (0 at the end), or nothing when the read failed
    // or went past the limit (outcome() says which).
    std::optional<size_t> read(char* out, size_t n);

  private:
    // Opens the file and tells how (the platform's part): sets handle_, size_ and, on a
    // failure, reason_.
    BoundedRead::Outcome open(const std::filesystem::path& p, bool follow_links);
    // Reads from the open file: bytes read, or -1 with reason_ set.
    std::intmax_t read_some(char* out, size_t n);

    // Declared in the order the constructor sets them: open() comes first.
    std::string reason_;
    std::intptr_t handle_ = -1;  // the platform's handle of the open file
    std::uintmax_t size_ = 0;
    BoundedRead::Outcome outcome_;
    std::uintmax_t limit_, taken_ = 0;
};

// Writes to a temporary file beside the target and renames it into place, so a failed
// write never leaves a truncated target. The saved file stays the user's file: a symbolic
// link is written through (its final target is replaced, the link kept), and a replaced
// file keeps its permission bits and, where the process may set them, its owner and group.
// A target that opening for writing would refuse (a read-only file, a folder) is refused.
// Throws std::filesystem::filesystem_error whose code is the system's reason.
void write_file_atomic(const std::filesystem::path& p, std::string_view data);

// A save written piece by piece, for a file too large to hold in memory: the pieces go to
// the temporary file that write_file_atomic makes, and `commit` renames it into place with
// the same care for links, modes and owners. Gone without its commit (a failure, an
// exception on the way), it removes the temporary file and leaves the target as it was.
// Every call throws std::filesystem::filesystem_error whose code is the system's reason.
class SaveStream {
  public:
    explicit SaveStream(const std::filesystem::path& p);
    ~SaveStream();
    SaveStream(const SaveStream&) = delete;
    SaveStream& operator=(const SaveStream&) = delete;

    // Appends to what was written so far.
    void write(std::string_view data);
    // Writes over bytes written before, at `offset` from the file's start (a header whose
    // sizes are known only once what follows it is written); the end stays where it was.
    void write_at(std::uint64_t offset, std::string_view data);
    // How many bytes were appended so far.
    std::uint64_t size() const { return size_; }
    void commit();

    struct State;  // the platform's own

  private:
    std::unique_ptr<State> state_;
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
};

// When the file at `p` was last changed, as a calendar time in the system's time zone
// (what a zip archive records of its members); nothing when it cannot be told.
std::optional<std::tm> modified_local_time(const std::filesystem::path& p);
// The moment `when` as a calendar time in the system's time zone; nothing when it cannot be told.
std::optional<std::tm> local_time(std::time_t when);

// Makes in the folder the temporary file that a save into it makes first, and removes
// it: a folder that a save would fail in (a read-only folder or mount, another user's
// folder) is known before the work whose result it is to hold. Throws
// std::filesystem::filesystem_error whose code is the system's reason.
void try_save_in(const std::filesystem::path& folder);

// A symbolic link met on the way to `p` that leads out of the folder `root` (an absolute
// path without links, such as the current folder): the link, relative to `root`, and the
// place it leads to once every link is followed. Nothing when every link on the way stays
// inside, or when `p` names a place outside `root` by itself (an absolute path elsewhere,
// or one that leaves through ".."): such a place was named on purpose.
struct LinkOut {
    std::filesystem::path link;
    std::filesystem::path target;
};
std::optional<LinkOut> link_out_of(const std::filesystem::path& p, const std::filesystem::path& root);

// Where `p` leads once every link on the way is followed (as far as the path exists; the
// rest is taken as it is), made absolute. On Windows symbolic links and junctions alike.
std::filesystem::path resolved_path(const std::filesystem::path& p);

// Whether `p` is `folder` or lies below it, both absolute and compared as written: no link
// is followed, and on Windows names compare in any letters' case, as the file system does.
bool path_within(const std::filesystem::path& p, const std::filesystem::path& folder);

// The reason an operation failed, as the user should read it: the system's own text for
// a system or file-system error ("Permission denied") and for memory that ran out
// ("Cannot allocate memory"), else what the exception says.
std::string failure_reason(const std::exception& e);
// The text of an error code as the user should read it. On Windows a system error code
// (GetLastError) reads as the condition it stands for ("Permission denied", as elsewhere),
// or else as the system's own message for it.
std::string error_text(const std::error_code& ec);

// The form of `p` that the system's file calls take. On Windows an absolute path past
// MAX_PATH (260 characters) gets the "\\?\" prefix, which lifts that limit (a UNC path
// "\\?\UNC\"), and a path relative to a drive's current folder ("D:drel") is made
// absolute (GetFullPathNameW); a path that has the "\\?\" or the "\\.\" prefix already,
// any other path, and every path elsewhere, is given back as it is.
std::filesystem::path os_path(const std::filesystem::path& p);

// The absolute form of `p` as the system reads it (the file system library's own takes
// "\\?\C:\x", "\\.\C:\x" and "\\server\share\x" on Windows for paths below the current
// drive's root). POSIX: relative to the current folder, ".." kept, since links decide
// where it leads. Windows (GetFullPathNameW): "." and ".." resolved in the text as the
// system resolves them, a drive-relative "D:drel" from that drive's current folder, a
// UNC path as it is, and a path with the "\\?\" or "\\.\" prefix in its plain form
// ("C:\x"), which os_path prefixes again where it needs to. The throwing form raises
// std::filesystem::filesystem_error.
std::filesystem::path absolute_path(const std::filesystem::path& p, std::error_code& ec);
std::filesystem::path absolute_path(const std::filesystem::path& p);

// One entry of a folder: its path (the folder's path joined with its name), whether it is
// a link itself (on Windows a symbolic link or a junction), and the kind of what it names
// once links are followed (`missing` for a link to nothing). An entry the system would not
// look at (a path past the system's length limit, a folder that may be listed but not
// entered, a loop of links) is `unknown`, with the system's reason in `error`.
struct FolderEntry {
    enum class Kind { file, folder, other, missing, unknown };
    std::filesystem::path path;
    Kind kind = Kind::other;
    bool link = false;
    // Marked hidden or system (Windows' attributes; Explorer's own files carry them), which
    // a listing of documents leaves out as it leaves out dot files elsewhere.
    bool hidden = false;
    std::error_code error{};
};
// The entries of the folder, "." and ".." left out, in no particular order; nothing, with
// the system's reason in `ec`, when it cannot be read. On Windows folders past MAX_PATH
// are read too.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::error_code& ec);

// Where the link at `link` leads once it and every link it names are followed, made
// absolute; a link to nothing yet gives the place it names (on Windows, where the system
// follows links only to what is there, its own place).
std::filesystem::path link_target(std::filesystem::path link);

// The symbolic links below `folder` (on Windows junctions too), none of them followed, in
// no particular order; a folder named ".git" is not entered, nor is one that cannot be
// read. Every entry is looked at once, whatever the tree's size and depth, and no link is
// entered, so the walk is as long as the tree itself: `entries` says how many it looked at.
struct LinksBelow {
    std::vector<std::filesystem::path> links;
    size_t entries = 0;
};
LinksBelow links_below(const std::filesystem::path& folder);

// The user's home folder as the environment names it (HOME; on Windows USERPROFILE);
// nothing when it names none.
std::optional<std::filesystem::path> home_folder();
// The places where the system and the usual tools keep the user's credentials: ssh and
// GnuPG keys, the cloud and container command lines' logins (AWS, Azure, Google Cloud,
// Kubernetes, Docker), netrc, git's, GitHub's, npm's and PyPI's stores, pass and the
// desktop keyrings; under the home folder, and on Windows under %APPDATA% and
// %LOCALAPPDATA% too (and the system's own credential files there), as the environment
// names them. Absolute and as named (links not followed); none that the environment
// cannot place.
std::vector<std::filesystem::path> credential_stores();
// Folders through which the whole file system can be read, whatever lies where: Linux's
// process folder (/proc/<pid>/root and /proc/self/cwd lead to any folder). Empty where
// there is none.
std::vector<std::filesystem::path> whole_system_views();
// The permission bits of `p` when its owner keeps it from the machine's other users by its
// own mode (others may not read it; a folder, not list or enter it), as ssh keeps a key
// (0600, 0700); nothing when others may, or when nothing is there. Only `p`'s own mode
// counts, not the folders on the way, which are closed in ordinary homes (0700, 0750).
// Windows keeps rights in access lists, and those of a profile give its files to its user
// alone whatever they hold: no place there is private by its mode alone.
std::optional<unsigned> private_mode(const std::filesystem::path& p);

// Whether the file system that holds `folder` takes a name in any letters' case for the
// same file: on Windows always (its own file systems fold case); elsewhere where the
// system can tell (macOS), and not on Linux, which cannot tell and whose own file systems
// keep case apart.
bool names_fold_case(const std::filesystem::path& folder);

// Makes the folder and the folders above it that are missing: nothing when it is there
// afterwards, else the reason, the system's own for the call that failed (on Windows a
// drive that does not exist is "No such file or directory", where the file system
// library's own walk would say another thing).
std::error_code create_folders(const std::filesystem::path& folder);

// The absolute form of `p` (absolute_path) with "." and ".." taken out as text: on
// Windows as the system takes them out, which keeps a network path's "\\server\share"
// whole in every spelling ("\\?\UNC\server\share", "//server/share").
std::filesystem::path normal_absolute_path(const std::filesystem::path& p);

// Removes the folder and everything in it; a link in it goes as a link, and what it leads
// to stays (on Windows a junction or a symbolic link too, and read-only files go as well).
// Nothing there is no failure; `ec` says why something could not be removed.
void remove_tree(const std::filesystem::path& p, std::error_code& ec);

// Removes a file that the program keeps for itself (an agent's answer, a scratch file):
// a link goes as a link, and on Windows a read-only attribute, which would make the
// system refuse, is cleared first. Nothing there is no failure; a folder is not removed
// (`is_a_directory`). The error says why the file is still there.
std::error_code remove_own_file(const std::filesystem::path& p);

// Sets the permission bits 0o755 (owner read, write, execute; group and others read,
// execute): `made`, or `failed` with the reason in `error` when given. Windows has no such
// bits (a script runs through its interpreter without them): nothing is done there, and
// the answer is `not_needed`.
enum class Executable { made, not_needed, failed };
Executable make_executable(const std::filesystem::path& p, std::string* error = nullptr);

// Makes an empty file at `p`, never over anything that is there: the lock file that git
// makes before it replaces one of its own files. False when something is there already;
// any other failure throws std::filesystem::filesystem_error with the system's reason.
bool create_new_file(const std::filesystem::path& p);

// A fresh temporary folder (removed by the caller) that only its owner may enter (0700):
// what is kept there is the user's. Throws std::filesystem::filesystem_error with the
// system's reason of the last try when none can be made.
std::filesystem::path make_temp_dir(std::string_view prefix);

}  // namespace support
