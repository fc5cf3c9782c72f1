#include "platform/shared_library.h"

#include <dlfcn.h>

#include "core/failure.h"

namespace tolvane::platform {

namespace {

std::string last_error() {
    const char* text = dlerror();
    return text != nullptr ? text : "";
}

}  // namespace

SharedLibrary::SharedLibrary(std::string name) : _name(std::move(name)), _handle(dlopen(_name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (_handle == nullptr) {
        throw Failure("Não foi possível carregar a biblioteca " + _name + " (" + last_error() + ").");
    }
}

void* SharedLibrary::_address(const char* symbol) const {
    dlerror();  // a null symbol is told from a missing one only by the error state
    void* address = dlsym(_handle, symbol);
    if (address == nullptr) {
        throw Failure("A biblioteca " + _name + " não tem a função " + symbol + " (" + last_error() + ").");
    }
    return address;
}

}  // namespace tolvane::platform
