// Windows paths as pure text functions, so that they are tested everywhere.
#include "support/windows_paths.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "support/text.hpp"

namespace support {

namespace {

// Both separators count everywhere, since Windows accepts "/" as well as "\".
bool is_separator(char c) { return c == '\\' || c == '/'; }

// The components of a path after its root, split at either separator.
std::vector<std::string_view> components(std::string_view path) {
    // Empty runs are skipped, both between repeated separators and at either end, so "\\a//b\"
    // gives {"a","b"}. Root pieces stay as ordinary components: "C:" for a drive, and "?" or "."
    // for a prefix.
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The loop goes one past the end so that a last name with no separator after it is still
    // pushed.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !is_separator(path[i])) continue;
        if (i > start) parts.push_back(path.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

constexpr std::string_view long_prefix = "\\\\?\\";
constexpr std::string_view long_unc_prefix = "\\\\?\\UNC\\";

}  // namespace

bool windows_reserved_name(std::string_view name) {
    // The system drops blanks and dots at a name's end, and the extension counts for nothing.
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
    // Trace "Com1 .txt. ": the trailing ". " goes, leaving "Com1 .txt". The text before the first
    // dot is "Com1 ", which lowers to "com1 " and loses its blank to give "com1", so the name is
    // reserved.
    std::string base = ascii_lower(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    if (!base.starts_with("com") && !base.starts_with("lpt")) return false;
    // The digit is everything after the three letters, so "com10" and "com0" are not reserved and
    // "com" alone is not either.
    const std::string_view digit = std::string_view(base).substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

std::optional<std::string> windows_reserved_component(std::string_view path) {
    // Every component is tested from the left, root pieces included, and the first match is copied
    // out.
    for (const auto part : components(path))
        if (windows_reserved_name(part)) return std::string(part);
    return std::nullopt;
}

std::optional<std::string> windows_trimmed_component(std::string_view path) {
    auto parts = components(path);
    // The prefix's "?" or "." is no name.
    if (windows_prefixed_path(path) && !parts.empty()) parts.erase(parts.begin());
    for (const auto part : parts)
        if (part != "." && part != ".." && (part.back() == ' ' || part.back() == '.')) return std::string(part);
    return std::nullopt;
}

namespace {

template <class Char>
WindowsRoot root_of(std::basic_string_view<Char> path) {
    const size_t n = path.size();
    // Each helper checks the bound itself, so a test past the end is false and never reads out of
    // range.
    auto separator = [&path, n](size_t at) { return at < n && (path[at] == Char('\\') || path[at] == Char('/')); };
    auto letter = [&path, n](size_t at) {
        return at < n && ((path[at] >= Char('A') && path[at] <= Char('Z')) || (path[at] >= Char('a') && path[at] <= Char('z')));
    };
    // Where the name that begins at `at` ends; past the separator that follows a name.
    auto name_end = [&](size_t at) {
        while (at < n && !separator(at)) ++at;
        return at;
    };
    auto with_separator = [&](size_t end) { return separator(end) ? end + 1 : end; };
    auto drive = [&](size_t at) { return letter(at) && at + 1 < n && path[at + 1] == Char(':'); };

    // "C:\x" gives {3, true}; "C:x" gives {2, false}, because it depends on the drive's current
    // folder.
    if (drive(0)) return {separator(2) ? size_t{3} : size_t{2}, separator(2)};
    if (!separator(0)) return {};
    // A single leading separator, as in "\x", is the current drive's root: its length is 1 and it
    // is not absolute.
    if (!separator(1)) return {1, false};
    size_t at = 2;
    // "\\?\UNC\server\share" names a share; any other prefixed path a drive ("\\?\C:"), a
    // volume or a device.
    if (n > 3 && (path[2] == Char('?') || path[2] == Char('.')) && separator(3)) {
        at = 4;
        auto upper = [&](size_t i) {
            const auto c = i < n ? static_cast<std::make_unsigned_t<Char>>(path[i]) : 0u;
            // ASCII letters are folded to upper case by clearing bit 0x20; bytes from 0x80 up, and
            // positions past the end, give '\0', so they never match.
            return c < 0x80 ? static_cast<char>(c & ~0x20u) : '\0';
        };
        const bool unc = upper(at) == 'U' && upper(at + 1) == 'N' && upper(at + 2) == 'C' && separator(at + 3);
        // "\\?\C:\x" ends the root at 7, past the separator after "C:". "\\.\pipe\x" ends it at 9,
        // past "pipe\".
        if (!unc) return {with_separator(drive(at) ? at + 2 : name_end(at)), true};
        at += 4;
    }
    // A share: the server, then the share's own name.
    const size_t server_end = name_end(at);
    if (server_end == at) {
        // A path made only of separators, such as "\\" or "\\\x", falls back to a one-separator
        // root that is not absolute.
        if (at <= 2) return {1, false};
        // A prefixed share without its server's name: the separators that stand for the
        // name are the root's, not an empty component that a path written out again drops.
        while (separator(at)) ++at;
        return {at, true};
    }
    // "\\server" with nothing after it is all root.
    if (server_end == n) return {n, true};
    // Trace "\\server\share\x": server_end is 8, the share name ends at 14, and the separator
    // there gives a root length of 15.
    return {with_separator(name_end(server_end + 1)), true};
}

}  // namespace

WindowsRoot windows_root(std::string_view path) { return root_of(path); }
WindowsRoot windows_root(std::wstring_view path) { return root_of(path); }

std::string windows_generic_path(std::string_view path) {
    // The root is copied whole with its separators turned to "/", so the two leading slashes of a
    // share survive.
    const size_t root = windows_root(path).length;
    std::string out(path.substr(0, root));
    std::replace(out.begin(), out.end(), '\\', '/');
    // Seeded from the root so that a separator straight after "C:/" is not written a second time;
    // "C:\a\\b" becomes "C:/a/b".
    bool after_separator = !out.empty() && out.back() == '/';
    for (const char c : path.substr(root)) {
        if (!is_separator(c)) out.push_back(c);
        else if (!after_separator) out.push_back('/');
        after_separator = is_separator(c);
    }
    return out;
}

bool windows_prefixed_path(std::string_view path) {
    return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
           is_separator(path[3]);
}

std::string windows_long_path(std::string_view absolute, size_t limit) {
    const bool unc = absolute.size() > 2 && is_separator(absolute[0]) && is_separator(absolute[1]);
    // A separator is required after the colon, so "C:x", a path relative to that drive, is given
    // back unchanged.
    const bool drive = absolute.size() > 2 && absolute[1] == ':' && is_separator(absolute[2]);
    // Only a path shorter than limit is left alone, so a path exactly as long as limit is
    // converted.
    if (absolute.size() < limit || windows_prefixed_path(absolute) || (!unc && !drive)) return std::string(absolute);
    std::vector<std::string_view> parts = components(absolute);
    std::string out(unc ? long_unc_prefix : long_prefix);
    // The root stays: the drive, or the server and its share.
    const size_t root_parts = unc ? 2 : 1;
    std::vector<std::string_view> kept;
    for (size_t i = root_parts; i < parts.size(); ++i) {
        if (parts[i] == ".") continue;
        if (parts[i] == "..") {
            // A ".." with nothing left to drop is ignored, so the path never climbs above its
            // root.
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(parts[i]);
    }
    // Trace "C:\a\.\b\..\c" with limit 0: kept is {a,c}, and the output is the prefix, then "C:\",
    // then "a\c".
    for (size_t i = 0; i < root_parts && i < parts.size(); ++i) out.append(parts[i]).push_back('\\');
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out.push_back('\\');
        out.append(kept[i]);
    }
    return out;
}

std::string windows_plain_path(std::string_view final_path) {
    if (!windows_prefixed_path(final_path)) return std::string(final_path);
    const std::string_view rest = final_path.substr(4);
    // The letter, the colon, then either the end or a separator: "\\?\C:\x" becomes "C:\x", and
    // "\\?\C:" becomes "C:".
    const bool drive = rest.size() >= 2 && rest[1] == ':' && (rest.size() == 2 || is_separator(rest[2])) &&
                       ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
    if (drive) return std::string(rest);
    // "UNC" is matched in any case, and a share part after it is required: "\\?\UNC\srv\sh\x"
    // becomes "\\srv\sh\x".
    if (rest.size() > 4 && ascii_lower(rest.substr(0, 3)) == "unc" && is_separator(rest[3]))
        return "\\\\" + std::string(rest.substr(4));
    return std::string(final_path);
}

bool windows_path_within(std::string_view path, std::string_view folder) {
    // Both paths are made plain and lowered first, so a prefixed path and a plain one that name
    // the same file can be compared.
    const std::string path_text = lower(windows_plain_path(path)), folder_text = lower(windows_plain_path(folder));
    const auto path_parts = components(path_text), folder_parts = components(folder_text);
    // Whole components are compared, so "C:\ab" is not within "C:\a". An empty folder has no
    // components and so contains every path.
    if (path_parts.size() < folder_parts.size()) return false;
    for (size_t i = 0; i < folder_parts.size(); ++i)
        if (path_parts[i] != folder_parts[i]) return false;
    return true;
}

std::optional<std::errc> windows_error_condition(unsigned long code) {
    // Several codes map to one condition; any code that is not listed gives nothing.
    switch (code) {
        case 2:     // ERROR_FILE_NOT_FOUND
        case 3:     // ERROR_PATH_NOT_FOUND
        case 15:    // ERROR_INVALID_DRIVE
        case 53:    // ERROR_BAD_NETPATH
        case 67:    // ERROR_BAD_NET_NAME
            return std::errc::no_such_file_or_directory;
        case 5:     // ERROR_ACCESS_DENIED
        case 1920:  // ERROR_CANT_ACCESS_FILE
            return std::errc::permission_denied;
        case 80:    // ERROR_FILE_EXISTS
        case 183:   // ERROR_ALREADY_EXISTS
            return std::errc::file_exists;
        case 32:    // ERROR_SHARING_VIOLATION
        case 33:    // ERROR_LOCK_VIOLATION
            return std::errc::device_or_resource_busy;
        case 39:    // ERROR_HANDLE_DISK_FULL
        case 112:   // ERROR_DISK_FULL
            return std::errc::no_space_on_device;
        case 206:   // ERROR_FILENAME_EXCED_RANGE
            return std::errc::filename_too_long;
        case 87:    // ERROR_INVALID_PARAMETER
        case 123:   // ERROR_INVALID_NAME
        case 161:   // ERROR_BAD_PATHNAME
            return std::errc::invalid_argument;
        case 267:   // ERROR_DIRECTORY
            return std::errc::not_a_directory;
        case 145:   // ERROR_DIR_NOT_EMPTY
            return std::errc::directory_not_empty;
        case 19:    // ERROR_WRITE_PROTECT
            return std::errc::read_only_file_system;
        case 17:    // ERROR_NOT_SAME_DEVICE
            return std::errc::cross_device_link;
        case 1921:  // ERROR_CANT_RESOLVE_FILENAME
            return std::errc::too_many_symbolic_link_levels;
        case 8:     // ERROR_NOT_ENOUGH_MEMORY
        case 14:    // ERROR_OUTOFMEMORY
            return std::errc::not_enough_memory;
        case 6:     // ERROR_INVALID_HANDLE
            return std::errc::bad_file_descriptor;
        case 23:    // ERROR_CRC
        case 30:    // ERROR_READ_FAULT
        case 29:    // ERROR_WRITE_FAULT
            return std::errc::io_error;
        default:
            return std::nullopt;
    }
}

}  // namespace support
