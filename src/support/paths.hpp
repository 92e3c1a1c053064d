#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// Our text is UTF-8 everywhere; a path is built from it and turned back into it only
// through these two. (On Windows a path made from a plain std::string, or read back with
// string(), goes through the ANSI code page and corrupts every other character.)
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_text(const std::filesystem::path& p);
// The same with "/" as the separator on every platform (a network share as
// "//server/share/x").
std::string generic_utf8_text(const std::filesystem::path& p);
// The path as UTF-8 text, or nothing when it is no Unicode text (a POSIX name of other
// bytes, such as Latin-1; a Windows name with an unpaired surrogate): such a name cannot be
// written into a text (a configuration, a page, an archive's UTF-8 names) as it is.
std::optional<std::string> valid_utf8_text(const std::filesystem::path& p);
// The path as a message names it, whatever it holds: its UTF-8 text; for a name that is no
// Unicode text, its bytes (POSIX, shown escaped by the message) or U+FFFD for each unpaired
// surrogate (Windows). Never fails.
std::string message_text(const std::filesystem::path& p);

// Where a path starts, as the system reads it: on POSIX "/"; on Windows a drive ("C:\"), a
// network share in each of its spellings ("\\server\share\", "//server/share/",
// "\\?\UNC\server\share\"), a prefixed drive or device ("\\?\C:\"), and the roots that
// depend on the current drive ("\", "C:"); see windows_root. Every path made absolute,
// compared or taken apart goes by these, since the file system library of MinGW takes a
// share for a relative path and its "\\server" for a folder of the current drive.
// The root of the path (empty for a relative one).
std::filesystem::path path_root(const std::filesystem::path& p);
// What follows the root, without the separators after it.
std::filesystem::path below_root(const std::filesystem::path& p);
// Whether the path names one place whatever the current folder (and drive) is.
bool is_absolute_path(const std::filesystem::path& p);
// The path with "." and ".." taken out as text (lexically_normal), its root kept whole.
std::filesystem::path normal_path(const std::filesystem::path& p);

// The absolute form that prompts and messages use: relative paths are taken from the
// current folder, "." components and empty components are dropped, ".." is kept, no
// link is resolved, and the separator is "/" (a network share keeps both its leading
// slashes: "//server/share/x"). On Windows a path that depends on the current drive
// ("\x", "C:x") or has the "\\?\" or "\\.\" prefix is taken as the system reads it.
std::string reference_form(const std::filesystem::path& p);

// A path the way a lexical path type reads it: empty and "." components dropped
// ("./out/" is "out"), ".." kept, "." for nothing at all.
std::filesystem::path lexical_path(const std::filesystem::path& p);

// The last suffix of a file name: from its last dot on, unless that dot is the name's
// first or last character ("a.tar.gz" -> ".gz", ".bashrc" -> "", "notes." -> "").
std::string name_suffix(const std::string& name);

// Parent folder as Python's pathlib gives it: "." for a bare name or for ".".
std::filesystem::path parent_or_dot(const std::filesystem::path& p);

}  // namespace support
