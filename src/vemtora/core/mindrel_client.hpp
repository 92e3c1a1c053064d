#pragma once
// The direct model client, which this build does without, and the `.env` loading it uses.
#include <filesystem>
#include <optional>
#include <string>

namespace vemtora::mindrel {

// ---- module state ----
// Whether a Gen AI client library is built in. This build carries none, so the direct
// model client always reports the missing library; every agent call goes through agy.
inline constexpr bool HAS_GENAI = false;

// ---- direct model client ----
// Handle of a direct model client. No client library is built in, so none is ever made
// here; the type lets a caller hand an existing one back through.
struct GenAiClient {
    std::string api_key;
};
struct AiService {
    std::optional<GenAiClient> client;
    std::optional<std::string> error;
};
AiService init_ai_service(const std::optional<GenAiClient>& existing_client = std::nullopt);

// Loads the first `.env` found in `start` or one of its parents into the environment;
// variables already set keep their values. Nothing happens when there is no such file.
void load_dotenv(const std::filesystem::path& start);

namespace detail {
// init_ai_service with the library's availability given, so both paths can be tested.
AiService init_ai_service(bool has_client_library, const std::optional<GenAiClient>& existing_client);
}  // namespace detail

}  // namespace vemtora::mindrel
