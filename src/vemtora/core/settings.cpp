#include "vemtora/core/settings.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

#include "brenkit/fileIO_yaml.hpp"
#include "vemtora/core/frame.hpp"

namespace vemtora::frame {

namespace fileIO = brenkit::fileIO;

namespace {

// The `config` mapping of each template, parsed the first time a command reads it.
YAML::Node template_settings(std::string_view template_yaml) {
    static std::mutex mutex;
    static std::map<std::string, YAML::Node, std::less<>> parsed;
    const std::lock_guard lock(mutex);
    auto found = parsed.find(template_yaml);
    if (found == parsed.end())
        found = parsed.emplace(template_yaml, fileIO::child(YAML::Load(std::string(template_yaml)), "config")).first;
    return found->second;
}

}  // namespace

Settings::Settings(const YAML::Node& section, std::string_view template_yaml)
    : section_(section), template_(template_settings(template_yaml)) {}

YAML::Node Settings::template_value(const std::string& key) const {
    const YAML::Node value = fileIO::child(template_, key);
    if (!value.IsDefined()) throw std::logic_error("the configuration template holds no setting '" + key + "'");
    return YAML::Clone(value);  // the parsed template stays as written, whatever a caller does with it
}

std::string Settings::template_text(const std::string& key) const { return template_value(key).Scalar(); }

std::string Settings::text(const std::string& key) const {
    return fileIO::text_setting(section_, key, template_text(key));
}

std::string Settings::quiet_text(const std::string& key) const {
    return fileIO::text_or(fileIO::child(section_, key), template_text(key));
}

bool Settings::flag(const std::string& key) const {
    return fileIO::bool_or(fileIO::child(section_, key), fileIO::truthy(template_value(key)));
}

std::string Settings::default_model() const { return default_model_of(section_, template_text("default_model")); }

YAML::Node Settings::backup_model() const { return backup_model_of(section_, template_value("backup_model")); }

YAML::Node Settings::first_backup_model() const { return template_value("backup_model")[0]; }

}  // namespace vemtora::frame
