#include "support/library.hpp"

namespace support {

// The Windows build links every such library into the program: nothing is loaded, and
// SUPPORT_LIBRARY_FUNCTION gives the linked functions.
std::optional<Library> Library::open(std::initializer_list<const char*>, std::string&) { return Library(nullptr); }

void* Library::symbol(const char*) const { return nullptr; }

}  // namespace support
