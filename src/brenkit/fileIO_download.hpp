#pragma once
// Files of the maker's repository, read from disk or downloaded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brenkit/app_logging.hpp"

namespace brenkit::fileIO {

namespace fs = std::filesystem;
using Logger = app_logging::Logger;

// The maker's repository base address: $VEMTORA_REPO_BASE_URL (through base_url_of; a
// relative folder path or one under the home folder, "~/", that names an existing folder
// is that folder), else the built-in one, which is a placeholder.
std::string repo_base_url();
// A base address as the user gives it: an absolute folder path ("/home/me/agy-files"; on
// Windows also "C:\agy-files" or "C:/agy-files", and a folder on a network share in each of
// its spellings, whose server is the address's host: "file://server/share/agy-files") is the
// file address of that folder, each name percent-encoded; anything else is taken as an
// address, as it is.
std::string base_url_of(std::string_view value, bool windows);
// The local file that a file address names, as a path text ("file:///home/me/a%20b" is
// "/home/me/a b"; on Windows "file:///C:/a" is "C:\a" and "file://server/share/a" the share's
// "\\server\share\a"); nothing for an address of another scheme or of another machine.
// Such a file is read as every local file is, never through libcurl, which is left to
// http and https (its Windows build would open the name through the ANSI code page).
std::optional<std::string> file_url_path(std::string_view url, bool windows);
// The address of a file of the maker's repository by its relative path ("_agy/goal/x.yaml").
std::string repo_url(const std::string& relative_path);

// The largest file that is downloaded (8 MiB), as large as the largest answer of the
// agent that is read: far beyond any goal, skill or template, small enough that an
// address that answers without end cannot fill the memory or the disk.
inline constexpr std::uintmax_t max_download_bytes = std::uintmax_t{8} << 20;
// The file's text; a missing file is first downloaded from `url` and saved at `path`
// (written to a temporary name, then renamed; an HTTP error leaves no file, and neither
// does a file larger than max_download_bytes, whose download stops there). "" when the
// file cannot be had. Never raises for a failed download. The working copy's link rule (fileIO.hpp) holds.
// A file of the maker's repository is not fetched where none can come (the built-in
// address, a placeholder; a setting that is neither an address nor a folder): the one line
// says so, naming `path` and VEMTORA_REPO_BASE_URL.
std::string load_or_download_content(const fs::path& path, const std::string& url,
                                     const std::string& label = "檔案", const Logger* logger = nullptr);

}  // namespace brenkit::fileIO
