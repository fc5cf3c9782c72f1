#pragma once
// A system library loaded the first time it is needed instead of when the program starts, so that a
// run that never needs it (a command-line check never downloads anything) does not pay for loading
// it and everything it depends on.
#include <bit>
#include <string>

namespace tolvane::platform {

class SharedLibrary {
public:
    // By its file name (its soname, e.g. "libcurl.so.4"), from the system's own library path, never
    // from the program's folder. Throws Failure when it cannot be loaded. It stays loaded until the
    // process ends.
    explicit SharedLibrary(std::string name);

    // The function named `symbol`, of type Function; throws Failure when the library lacks it.
    template <typename Function>
    Function* function(const char* symbol) const {
        return std::bit_cast<Function*>(_address(symbol));
    }

private:
    void* _address(const char* symbol) const;

    std::string _name;
    void* _handle;
};

}  // namespace tolvane::platform
