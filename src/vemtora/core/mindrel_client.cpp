#include "vemtora/core/mindrel_client.hpp"

#include <exception>

#include "brenkit/fileIO.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
#include "vemtora/core/mindrel.hpp"

namespace vemtora::mindrel {

namespace fs = std::filesystem;
using brenkit::app_logging::Logger;

// ---- direct model client ----

void load_dotenv(const fs::path& start) {
    fs::path dir = support::absolute_path(start);
    for (;;) {
        const fs::path candidate = dir / ".env";
        if (fs::is_regular_file(candidate)) {
            const std::string bytes = brenkit::fileIO::read_or_throw(candidate);
            for (const auto& raw : support::splitlines(bytes)) {
                std::string_view line = support::strip(raw);
                if (line.empty() || line.front() == '#') continue;
                if (line.starts_with("export ")) line = support::lstrip(line.substr(7));
                const size_t eq = line.find('=');
                if (eq == std::string_view::npos) continue;
                const std::string key(support::strip(line.substr(0, eq)));
                std::string_view value = support::strip(line.substr(eq + 1));
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                    value = value.substr(1, value.size() - 2);
                if (!key.empty() && !support::get_env(key)) support::set_env(key, std::string(value));
            }
            return;
        }
        if (support::below_root(dir).empty()) return;
        dir = dir.parent_path();
    }
}

namespace detail {

AiService init_ai_service(bool has_client_library, const std::optional<GenAiClient>& existing_client) {
    log().info("🤖 正在初始化 Gemini API ...");
    if (!has_client_library)
        return {std::nullopt, "❌ 找不到 `google-genai` 套件，無法使用 AI 相關功能。請執行 `pip install google-genai` 進行安裝。"};
    if (existing_client) return {existing_client, std::nullopt};
    try {
        load_dotenv(fs::current_path());
        const auto key = support::get_env("GEMINI_API_KEY");
        if (!key || key->empty())
            return {std::nullopt, "❌ 找不到 GEMINI_API_KEY，請確認環境變數或 .env 檔案是否設定正確。"};
        return {GenAiClient{*key}, std::nullopt};
    } catch (const std::exception& e) {
        return {std::nullopt, std::string(e.what())};
    }
}

}  // namespace detail

AiService init_ai_service(const std::optional<GenAiClient>& existing_client) {
    return detail::init_ai_service(HAS_GENAI, existing_client);
}

}  // namespace vemtora::mindrel
