#pragma once
// Configuration files and YAML values, as every command reads and writes them.
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brenkit/app_logging.hpp"
#include "support/result.hpp"

namespace brenkit::fileIO {

namespace fs = std::filesystem;
using Logger = app_logging::Logger;

// Writes the template text to `file_name` in the current folder; returns its path.
fs::path save_yaml_template(const std::string& yaml_text, const std::string& file_name);
// Parses YAML text. Nothing (std::nullopt) when the text does not parse; the reason is
// logged under `label`. A document that is empty or `null` gives a Null node.
std::optional<YAML::Node> load_yaml_string(const std::string& yaml_text, const std::string& label = "YAML");
// The line that says why a YAML text did not parse, under `label` (for a file, its name):
// the line and the character (from 1) where it failed and yaml-cpp's reason; when the
// failure lies in a double-quoted value that holds a backslash (a Windows path such as
// "C:\Users\me", where "\U" begins an escape), the advice to write it in single quotes or
// with forward slashes. A line indented with a tab is named as such, at its tab: YAML
// indents with blanks.
std::string yaml_error_line(const std::string& label, std::string_view yaml_text, const YAML::Exception& e);
// The largest configuration or command set that is read (16 MiB): far beyond any real
// one, small enough that a wrong path cannot exhaust the memory.
inline constexpr std::uintmax_t max_config_bytes = std::uintmax_t{16} << 20;
// Loads a YAML file that must hold a mapping; nothing (with the reason logged) when it
// is missing, unreadable, a folder or another file that is not a regular one (device,
// FIFO), larger than max_config_bytes, refused by the working copy's link rule (fileIO.hpp),
// malformed, not a mapping, or holding a value with a NUL character (the line names its
// key). With `empty_is_null` an empty or null document is no error: it gives a Null
// node, without a message. A key
// given twice in a mapping is taken from its later copy, with a warning naming its line.
std::optional<YAML::Node> load_yaml_config(const fs::path& path, bool empty_is_null = false);
// Writes the mapping as YAML over the file (temporary file, then rename): key order
// kept, UTF-8 as is, every text value quoted so that it reads back as a text (a value
// set in code from a plain string counts by its look, "3" as a number: use quoted()).
// The working copy's link rule (fileIO.hpp) holds. A key or a value that is not UTF-8 text is
// refused (the failure names it) rather than written with U+FFFD in its place.
support::Result save_yaml_config(const fs::path& path, const YAML::Node& data, const Logger* logger = nullptr);

// How a YAML 1.1 safe loader reads a plain scalar: null/~/empty, booleans
// (true/false/yes/no/on/off in their usual cases), integers, floats; quoted
// scalars are always texts.
enum class ScalarKind { null, boolean, integer, floating, text };
ScalarKind scalar_kind(const YAML::Node& node);
// A text node that stays a text whatever it holds ("1.0", "yes", "null"): nodes built in
// code from a plain string are otherwise read like plain scalars.
YAML::Node quoted(const std::string& text);
// A mapping value by key, or an undefined node when `map` is not a mapping.
YAML::Node child(const YAML::Node& map, const std::string& key);
// Python truth of a loaded value: none, false, 0, 0.0, "" and empty collections are false.
bool truthy(const YAML::Node& node);
// The value as a text when it is a non-null scalar (as written, for numbers), else `fallback`.
std::string text_or(const YAML::Node& node, const std::string& fallback);
// The value's text when it is truthy, else the fallback: `config.get(key) or default`.
std::string text_or_default(const YAML::Node& node, const std::string& fallback);
bool bool_or(const YAML::Node& node, bool fallback);

// A text setting of a configuration mapping: the value of `key` when it is a scalar
// (numbers and booleans as written), `fallback` when the key is missing. A key that is
// present but holds no text (a list, a mapping, no value) takes `fallback` too, with
// one warning line that names the key, the kind expected and the default used.
std::string text_setting(const YAML::Node& map, const std::string& key, const std::string& fallback);
// That warning for `key`, whose `value` is not `expected` ("a text"): `used` says what
// is taken instead ("the default './out' is used").
void warn_wrong_kind(const std::string& key, const YAML::Node& value, const std::string& expected,
                     const std::string& used);
// How a warning names the default text `fallback`: "the default './out' is used".
std::string default_used(const std::string& fallback);

}  // namespace brenkit::fileIO
