#pragma once
// The functions of a library that few runs need. POSIX systems load the library while the
// program runs, at the first call that needs it, so that the other runs start without it
// and without the libraries it brings in; the Windows build links it into the program. A
// caller names the functions it calls once, the same way for both.
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace support {

class Library {
  public:
    // The first of `names` that the system's loader finds; nothing when none is found, and
    // `error` then holds the loader's reason. A loaded library stays for the whole run.
    // Where libraries are linked in, the program itself, which holds them.
    static std::optional<Library> open(std::initializer_list<const char*> names, std::string& error);

    // Sets `function` to the library's function `name`; false when it has none.
    template <typename Function>
    bool function(const char* name, Function& function) const {
        void* address = symbol(name);
        if (address) std::memcpy(&function, &address, sizeof function);
        return address != nullptr;
    }

    // Sets `function` to the function the linker placed in the program.
    template <typename Function>
    bool function(Function linked, Function& function) const {
        function = linked;
        return true;
    }

  private:
    explicit Library(void* handle) : handle_(handle) {}
    void* symbol(const char* name) const;
    void* handle_;
};

// The functions `Api` (a struct of function pointers) of the first of `names` that loads,
// had at the first call and kept for the run: `bind` fills them from the library (with
// SUPPORT_LIBRARY_FUNCTION) and says what is wrong ("" for nothing, as when a function is
// missing). Nothing when they cannot be had; `reason` then says why.
template <typename Api, typename Bind>
const Api* load_once(std::initializer_list<const char*> names, Bind bind, std::string& reason) {
    static const auto loaded = [&] {
        std::pair<std::optional<Api>, std::string> out;
        auto library = Library::open(names, out.second);
        if (!library) return out;
        Api api{};
        out.second = bind(*library, api);
        if (out.second.empty()) out.first = api;
        return out;
    }();
    if (!loaded.first) reason = loaded.second;
    return loaded.first ? &*loaded.first : nullptr;
}

}  // namespace support

// Sets `field` to the function `name` (as the library's header spells it, macros and all)
// of `library`, a support::Library; false when it has none. A loaded library is asked for
// the function by its name; a linked one is given its address, which a program that loads
// the library must not take, or the linker would want the library.
#define SUPPORT_LIBRARY_NAME_TEXT(name) #name
#define SUPPORT_LIBRARY_NAME(name) SUPPORT_LIBRARY_NAME_TEXT(name)
#ifdef _WIN32
#define SUPPORT_LIBRARY_FUNCTION(library, name, field) (library).function(&name, field)
#else
#define SUPPORT_LIBRARY_FUNCTION(library, name, field) (library).function(SUPPORT_LIBRARY_NAME(name), field)
#endif
