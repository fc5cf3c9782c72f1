// The libraries loaded on first use: what a program that cannot load one, or finds a function
// missing, is told; and a function found is the library's own.
#include <gtest/gtest.h>

#include <string>

#include "core/failure.h"
#include "platform/shared_library.h"

namespace tolvane {
namespace {

std::string failure_of(auto&& work) {
    try {
        work();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

TEST(SharedLibrary, SaysWhichLibraryOrFunctionIsMissing) {
    EXPECT_NE(failure_of([] { platform::SharedLibrary("libtolvane-nao-existe.so.0"); })
                  .find("Não foi possível carregar a biblioteca libtolvane-nao-existe.so.0"),
              std::string::npos);
    const platform::SharedLibrary c_library("libc.so.6");
    EXPECT_NE(failure_of([&] { c_library.function<int()>("tolvane_nao_existe"); })
                  .find("A biblioteca libc.so.6 não tem a função tolvane_nao_existe"),
              std::string::npos);
    using Length = std::size_t(const char*);
    EXPECT_EQ(c_library.function<Length>("strlen")("Tolvane"), 7u);
}

}  // namespace
}  // namespace tolvane
