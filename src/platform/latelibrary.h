// A system library opened when first needed rather than at start, so that a
// process that never uses it doesn't pay for loading it. It stays loaded to
// the end of the process.
#pragma once

#include <mutex>
#include <type_traits>

#include <dlfcn.h>

class LateLibrary {
public:
    explicit LateLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

    bool loaded() const { return handle_ != nullptr; }

    // Points function at the export of that name; false when there is none.
    template <typename Function>
    bool get(Function& function, const char* name) const
    {
        function = reinterpret_cast<std::remove_reference_t<Function>>(::dlsym(handle_, name));
        return function != nullptr;
    }

private:
    void* handle_;
};

// The table of a library's functions that bind(lib, table) fills, bound once
// for the whole process when first asked for; its ok stays false when the
// library or one of the functions is missing.
template <typename Table, typename Bind>
const Table& lateTable(const char* soname, Bind bind)
{
    static Table table;
    static std::once_flag once;
    std::call_once(once, [&] {
        const LateLibrary lib(soname);
        table.ok = lib.loaded() && bind(lib, table);
    });
    return table;
}
