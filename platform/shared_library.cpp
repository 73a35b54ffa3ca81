/*
 * Opens a library with dlopen and looks up its symbols by name, keeping the reason for a failure
 * as text.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

SharedLibrary::SharedLibrary(const char* soname) : m_soname(soname) {
    m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = dlerror();
        // dlerror may return null, which a std::string cannot be assigned from.
        m_error = why ? why : soname + std::string(": cannot be loaded");
    }
}

void* SharedLibrary::Symbol(const char* name) {
    if (!m_handle) return nullptr;
    dlerror();
    void* symbol = dlsym(m_handle, name);
    if (!symbol) m_error = m_soname + " has no " + name;
    return symbol;
}
