// Files of the maker's repository, fetched once and kept in the working copy.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

#include "brenkit/fileIO.hpp"
#include "brenkit/fileIO_download.hpp"
#include "brenkit/fileIO_internal.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/library.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "support/windows_paths.hpp"

namespace brenkit::fileIO {

namespace {

// The real address of the maker's repository is not known; this stands in for it and
// VEMTORA_REPO_BASE_URL overrides it.
constexpr const char* default_repo_base_url = "https://raw.githubusercontent.com/vemtora/vemtora/main/";

// What a download has received so far, up to the bound.
struct Received {
    std::string body;
    bool too_large = false;
};

// Taking a piece that would carry the body past the bound ends the download there (libcurl
// stops when a write takes less than it was given), so an address that answers without
// end costs no more than the bound.
size_t collect(char* data, size_t size, size_t count, void* target) {
    auto& received = *static_cast<Received*>(target);
    const size_t length = size * count;
    if (length > max_download_bytes - received.body.size()) {
        received.too_large = true;
        return 0;
    }
    received.body.append(data, length);
    return length;
}

// What a download calls in libcurl.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
};

// libcurl made ready for downloads: "" when it is, else why not.
std::string start_curl(const Curl& c) {
    return c.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? "" : "curl_global_init failed";
}

// libcurl, initialised; nothing when it cannot be had, and `reason` says why. It brings
// in some thirty libraries (TLS, compression, name lookups, Kerberos, LDAP) that only a
// download needs, so it is had at the first one: every other run starts without them.
const Curl* curl_library(std::string& reason) {
    return support::load_once<Curl>(
        {"libcurl.so.4", "libcurl.4.dylib", "libcurl.so", "libcurl.dylib"},
        [](const support::Library& library, Curl& c) -> std::string {
            if (!(SUPPORT_LIBRARY_FUNCTION(library, curl_global_init, c.global_init) &&
                  SUPPORT_LIBRARY_FUNCTION(library, curl_easy_init, c.easy_init) &&
                  SUPPORT_LIBRARY_FUNCTION(library, curl_easy_setopt, c.easy_setopt) &&
                  SUPPORT_LIBRARY_FUNCTION(library, curl_easy_perform, c.easy_perform) &&
                  SUPPORT_LIBRARY_FUNCTION(library, curl_easy_getinfo, c.easy_getinfo) &&
                  SUPPORT_LIBRARY_FUNCTION(library, curl_easy_strerror, c.easy_strerror) &&
                  SUPPORT_LIBRARY_FUNCTION(library, curl_easy_cleanup, c.easy_cleanup)))
                return "libcurl lacks a function that downloads need";
            return start_curl(c);
        },
        reason);
}

struct Fetched {
    bool ok = false;
    std::string body;
    std::string reason;
};

std::string past_the_bound() { return fmt::format("超過 {} MiB 上限", max_download_bytes >> 20); }

// A file of this machine, read through the support layer's reader of regular files.
Fetched read_local(const std::string& path) {
    using Outcome = support::BoundedRead::Outcome;
    auto read = support::read_regular_file(support::path_from_utf8(path), max_download_bytes);
    switch (read.outcome) {
        case Outcome::read: return {.ok = true, .body = std::move(read.bytes)};
        case Outcome::missing: return {.reason = support::error_text(std::make_error_code(std::errc::no_such_file_or_directory))};
        case Outcome::too_large: return {.reason = past_the_bound()};
        case Outcome::link:
        case Outcome::hard_link:
        case Outcome::not_regular: return {.reason = "不是一般檔案"};
        case Outcome::failed: break;
    }
    return {.reason = read.reason};
}

Fetched fetch(const std::string& url) {
    const bool windows = support::is_windows();
    if (auto path = file_url_path(url, windows)) return read_local(*path);
    if (support::ascii_lower(url).starts_with("file:")) return {.reason = "不是這台電腦上的檔案"};
    Fetched result;
    const Curl* api = curl_library(result.reason);
    if (!api) return result;
    CURL* curl = api->easy_init();
    if (!curl) {
        result.reason = "curl_easy_init failed";
        return result;
    }
    char error[CURL_ERROR_SIZE] = {};
    Received received;
    api->easy_setopt(curl, CURLOPT_URL, url.c_str());
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // The library found at run time may be older than the headers: a download whose
    // protocols cannot be limited does not start.
#if LIBCURL_VERSION_NUM >= 0x075500
    bool limited = api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                   api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
#else
    bool limited = api->easy_setopt(curl, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS) == CURLE_OK &&
                   api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS) == CURLE_OK;
#endif
    if (!limited) {
        api->easy_cleanup(curl);
        result.reason = "this libcurl cannot limit the protocols of a download";
        return result;
    }
    // A stalled server must not hang the command.
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    api->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_USERAGENT, "vemtora");

    CURLcode code = api->easy_perform(curl);
    long status = 0;
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (received.too_large) {
        result.reason = past_the_bound();
    } else if (code != CURLE_OK) {
        result.reason = error[0] ? error : api->easy_strerror(code);
    } else if (status >= 400) {
        result.reason = fmt::format("HTTP {}", status);
    } else {
        result.ok = true;
        result.body = std::move(received.body);
    }
    api->easy_cleanup(curl);
    return result;
}

}  // namespace

namespace {

// Every byte of a path segment but the unreserved characters of an address is written
// as %XX, so a blank, "#", "?" or "%" in a file name reaches the server as part of the name.
std::string encode_segment(std::string_view segment) {
    return support::percent_encode(segment, [](unsigned char byte) {
        const bool unreserved = (std::isalnum(byte) != 0 && byte < 0x80) || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        return !unreserved;
    });
}

}  // namespace

std::string base_url_of(std::string_view value, bool windows) {
    const bool absolute = windows && support::windows_root(value).absolute;
    if (!absolute && !value.starts_with('/')) return std::string(value);
    // Its plain form on Windows ("\\?\C:\x" is "C:\x"), with "/" as the separator.
    std::string path = windows ? support::replace_all(absolute ? support::windows_plain_path(value) : value, "\\", "/")
                               : std::string(value);
    // A volume or a device ("\\?\Volume{...}", "\\.\pipe") is no folder of files.
    if (absolute && support::windows_prefixed_path(path)) return std::string(value);
    std::string url = "file://";
    if (absolute && path.starts_with("//")) {
        // A share's server is the address's host: file://server/share/...
        const size_t slash = path.find('/', 2);
        url += path.substr(2, slash - 2);
        path.erase(0, slash == std::string::npos ? path.size() : slash);
    } else if (absolute) {
        // The drive ("C:") stands as it is: file:///C:/...
        url += '/';
        url.append(path, 0, 2);
        path.erase(0, 2);
    }
    for (const auto& name : support::split(path, "/")) {
        if (name.empty()) continue;
        url += '/';
        url += encode_segment(name);
    }
    if (url == "file://") url += "/";  // the root folder itself
    return url;
}

std::optional<std::string> file_url_path(std::string_view url, bool windows) {
    if (support::ascii_lower(url.substr(0, 5)) != "file:") return std::nullopt;
    std::string_view rest = url.substr(5);
    std::string_view host;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = std::min(rest.find('/'), rest.size());
        host = rest.substr(0, slash);
        rest.remove_prefix(slash);
        if (support::ascii_lower(host) == "localhost") host = {};
    }
    std::string path = support::percent_decode(rest);
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    if (!windows) {
        if (!host.empty()) return std::nullopt;  // a file of another machine
        return path;
    }
    // A host is a share's server; "/C:/x" is the drive's "C:/x".
    if (!host.empty()) path.insert(0, "//" + std::string(host));
    else if (path.size() >= 3 && path[0] == '/' && path[2] == ':' && support::windows_root(path.substr(1)).length > 0)
        path.erase(0, 1);
    return support::replace_all(path, "/", "\\");
}

namespace {

// The maker's repository as the run has it: its base address, and why no file can come
// from there ("" when one may).
struct RepoBase {
    std::string url;
    std::string unusable;
};

bool has_scheme(std::string_view value) {
    const size_t colon = value.find("://");
    if (colon == std::string_view::npos || colon == 0 || std::isalpha(static_cast<unsigned char>(value[0])) == 0)
        return false;
    for (char c : value.substr(0, colon))
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// A value that is an address stays one, an absolute folder path is that folder, and a
// relative one or one under the home folder ("~/") is taken as a folder when there is
// such a folder; anything else is neither, which a download would only report as a fault
// of the network.
RepoBase repo_base() {
    auto value = support::get_env("VEMTORA_REPO_BASE_URL");
    if (!value || value->empty())
        return {default_repo_base_url, fmt::format("內建的下載位址 {} 只是預留位置", default_repo_base_url)};
    const bool windows = support::is_windows();
    if (has_scheme(*value)) return {*value, ""};
    if (std::string url = base_url_of(*value, windows); url != *value) return {url, ""};
    fs::path folder = support::path_from_utf8(*value);
    if (value->starts_with("~/") || (windows && value->starts_with("~\\"))) {
        auto home = support::get_env(windows ? "USERPROFILE" : "HOME");
        if (home && !home->empty()) folder = support::path_from_utf8(*home) / support::path_from_utf8(value->substr(2));
    }
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        const fs::path absolute = support::resolved_path(folder);
        if (support::is_absolute_path(absolute)) return {base_url_of(support::utf8_text(absolute), windows), ""};
    }
    return {*value, fmt::format("VEMTORA_REPO_BASE_URL 的值 {} 既不是網址，也不是存在的資料夾", *value)};
}

}  // namespace

std::string repo_base_url() { return repo_base().url; }

std::string repo_url(const std::string& relative_path) {
    auto base = std::string(support::rstrip(repo_base_url()));
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string_view rel = relative_path;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    std::vector<std::string> segments;
    for (const auto& segment : support::split(rel, "/")) segments.push_back(encode_segment(segment));
    return base + "/" + support::join(segments, "/");
}

std::string load_or_download_content(const fs::path& path, const std::string& url, const std::string& label,
                                     const Logger* logger) {
    std::error_code ec;
    if (fs::exists(path, ec)) return load_local_file_content(path, label, logger);
    if (url.empty()) {
        if (logger) logger->error(fmt::format("❌ 找不到{}，也沒有下載位址: {}", label, support::utf8_text(path)));
        return "";
    }
    // A file that cannot come from the maker's repository as it is set is said so, with
    // the place it is read from, the setting that names another repository and where the
    // starter copies of every command's files are.
    const RepoBase base = repo_base();
    std::string_view base_url = base.url;
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    if (!base.unusable.empty() && url.starts_with(base_url)) {
        if (logger)
            logger->error(fmt::format("❌ 本地找不到{}，{}：請把檔案放在 {}，或以 VEMTORA_REPO_BASE_URL 指向存放它的網址或資料夾"
                                      "（vemtora 原始碼的 examples/agy-files/ 有各指令可用的範例檔）。",
                                      label, base.unusable, support::utf8_text(path)));
        return "";
    }
    if (logger) logger->info(fmt::format("⏳ 本地找不到{}，正在下載: {}", label, url));
    auto fetched = fetch(url);
    if (!fetched.ok) {
        if (logger) logger->error(fmt::format("❌ 下載{}失敗: {} ({})", label, url, fetched.reason));
        return "";
    }
    try {
        refuse_write_out_of_working_copy(path);
        if (path.has_parent_path()) fs::create_directories(path.parent_path());
        support::write_file_atomic(path, fetched.body);
    } catch (const std::exception& e) {
        if (logger) logger->error(fmt::format("❌ 無法儲存下載的{} {}: {}", label, support::utf8_text(path), support::failure_reason(e)));
        return "";
    }
    if (logger) logger->info(fmt::format("✅ 已下載{}並儲存至: {}", label, support::utf8_text(path)));
    return std::move(fetched.body);
}

}  // namespace brenkit::fileIO
