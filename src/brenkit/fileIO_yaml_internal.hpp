#pragma once
// The YAML writers behind save_yaml_config; not for callers outside the library.
#include <string>

#include <yaml-cpp/yaml.h>

namespace brenkit::fileIO {

// A document as save_yaml_config writes it: the text of yaml-cpp's emitter (emit_yaml),
// which dump_yaml writes itself for a mapping of simple scalars.
std::string dump_yaml(const YAML::Node& data);
std::string emit_yaml(const YAML::Node& data);

}  // namespace brenkit::fileIO
