#include "vemtora/core/authorship.hpp"

#include <ctime>

#include "brenkit/fileIO.hpp"
#include "support/files.hpp"

#include "vemtora/core/prompt_text.hpp"

namespace vemtora::exchange {

namespace fileIO = brenkit::fileIO;

std::string today() {
    std::time_t now = std::time(nullptr);
    const std::tm local = support::local_time(now).value_or(std::tm{});
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

}  // namespace vemtora::exchange
