#include "support/paths.hpp"

#include <system_error>

#include "support/files.hpp"
#include "support/text.hpp"
#include "support/windows_paths.hpp"

namespace support {

namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_text(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

std::string generic_utf8_text(const fs::path& p) {
#ifdef _WIN32
    return windows_generic_path(utf8_text(p));
#else
    const std::u8string text = p.generic_u8string();
    return std::string(text.begin(), text.end());
#endif
}

std::optional<std::string> valid_utf8_text(const fs::path& p) {
    try {
        std::string text = utf8_text(p);
        if (is_valid_utf8(text)) return text;
    } catch (const std::system_error&) {
        // a wide name that does not convert
    }
    return std::nullopt;
}

namespace {

// A name's units as UTF-8 for a message: bytes as they are; UTF-16 decoded, U+FFFD for each
// unpaired surrogate.
template <class Char>
std::string units_as_utf8(const std::basic_string<Char>& units) {
    if constexpr (sizeof(Char) == 1) {
        return std::string(units.begin(), units.end());
    } else {
        auto surrogate = [](char32_t unit, char32_t first) { return unit >= first && unit <= first + 0x3FF; };
        std::string out;
        for (size_t i = 0; i < units.size(); ++i) {
            const auto unit = static_cast<char32_t>(units[i]);
            const auto next = i + 1 < units.size() ? static_cast<char32_t>(units[i + 1]) : char32_t{0};
            if (surrogate(unit, 0xD800) && surrogate(next, 0xDC00)) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
            } else {
                append_utf8(out, surrogate(unit, 0xD800) || surrogate(unit, 0xDC00) ? char32_t{0xFFFD} : unit);
            }
        }
        return out;
    }
}

}  // namespace

std::string message_text(const fs::path& p) {
    if (auto text = valid_utf8_text(p)) return *text;
    return units_as_utf8(p.native());
}

#ifdef _WIN32
namespace {
WindowsRoot root_of(const fs::path& p) { return windows_root(std::wstring_view(p.native())); }
}  // namespace
#endif

fs::path path_root(const fs::path& p) {
#ifdef _WIN32
    return fs::path(p.native().substr(0, root_of(p).length));
#else
    return p.root_path();
#endif
}

fs::path below_root(const fs::path& p) {
#ifdef _WIN32
    std::wstring_view rest = std::wstring_view(p.native()).substr(root_of(p).length);
    while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) rest.remove_prefix(1);
    return fs::path(rest);
#else
    return p.relative_path();
#endif
}

bool is_absolute_path(const fs::path& p) {
#ifdef _WIN32
    return root_of(p).absolute;
#else
    return p.is_absolute();
#endif
}

fs::path normal_path(const fs::path& p) {
#ifdef _WIN32
    // The library knows a drive's root, not a share's.
    const fs::path root = path_root(p);
    if (root.empty()) return p.lexically_normal();
    fs::path out = root;
    bool below = false;
    for (const auto& part : below_root(p).lexically_normal()) {
        // Nothing lies above the root: "C:\.." is "C:\".
        if (part == "." || (part == ".." && !below)) continue;
        out /= part;
        below = true;
    }
    return out;
#else
    return p.lexically_normal();
#endif
}

namespace {

fs::path without_dot_parts(const fs::path& p) {
    fs::path out = path_root(p);
    for (const auto& part : below_root(p)) {
        const auto& name = part.native();  // looked at as text: a path comparison costs more than the rest
        if (name.empty() || (name.size() == 1 && name[0] == '.')) continue;
        out /= part;
    }
    return out;
}

// The path as it stands when it names its place by itself; a relative one joined to the
// current folder, its ".." kept; one that depends on the current drive ("\x", "C:x") or
// has the "\\?\" or "\\.\" prefix as the system reads it (in its plain form).
fs::path absolute_form(const fs::path& p) {
    if (path_root(p).empty()) return fs::current_path() / p;
#ifdef _WIN32
    if (is_absolute_path(p) && !windows_prefixed_path(utf8_text(path_root(p)))) return p;
    return absolute_path(p);
#else
    return p;
#endif
}

}  // namespace

std::string reference_form(const fs::path& p) { return generic_utf8_text(without_dot_parts(absolute_form(p))); }

fs::path lexical_path(const fs::path& p) {
    fs::path out = without_dot_parts(p);
    return out.empty() ? fs::path(".") : out;
}

std::string name_suffix(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return name.substr(dot);
}

fs::path parent_or_dot(const fs::path& p) {
    fs::path parent = p.parent_path();
    if (parent.empty() || p == ".") return ".";
    return parent;
}

}  // namespace support
