#include "base/lazy_library.hpp"

#include <dlfcn.h>

#include <string>

#include "base/error.hpp"

namespace kapor {

void* lazySymbol(const char* soname, const char* name) {
  // A library already loaded (linked by the program, or an earlier call) is not loaded again;
  // the handle is never closed, like a library linked at start.
  void* library = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    throw BaseError("no se pudo cargar la biblioteca " + std::string(soname) + ": " +
                    (why ? why : "motivo desconocido"));
  }
  ::dlerror();
  void* symbol = ::dlsym(library, name);
  if (!symbol) {
    const char* why = ::dlerror();
    throw BaseError("la biblioteca " + std::string(soname) + " no tiene la función " +
                    std::string(name) + (why ? std::string(": ") + why : std::string()));
  }
  return symbol;
}

}  // namespace kapor
