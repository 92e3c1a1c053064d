#pragma once
// A command's settings read with the fallbacks its own configuration template writes: a
// setting that a configuration leaves out takes the template's value, so the template a
// user starts from is the one place a default is written.
#include <yaml-cpp/yaml.h>

#include <string>
#include <string_view>

namespace vemtora::frame {

class Settings {
  public:
    // `section`: the `config` mapping as settings_section gives it; `template_yaml`: the
    // command's configuration template, parsed once, the first time any command reads it.
    Settings(const YAML::Node& section, std::string_view template_yaml);

    // The template's value of `key`. A key that the template does not hold is a fault of
    // the command, not of the user's configuration: it throws std::logic_error.
    YAML::Node template_value(const std::string& key) const;
    std::string template_text(const std::string& key) const;

    // The setting's text, else the template's (fileIO::text_setting: a value that is no
    // text is named in a warning line).
    std::string text(const std::string& key) const;
    // The setting's text when it is a scalar, else the template's, without a warning.
    std::string quiet_text(const std::string& key) const;
    // The setting's truth, else the template's.
    bool flag(const std::string& key) const;
    // default_model and backup_model resolved to their display names (frame's rules).
    std::string default_model() const;
    YAML::Node backup_model() const;
    // The first model of the template's backup list, one name: what the commands that
    // keep one backup name rather than a list fall back to.
    YAML::Node first_backup_model() const;

  private:
    YAML::Node section_;
    YAML::Node template_;
};

}  // namespace vemtora::frame
