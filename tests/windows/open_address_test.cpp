// ShellExecuteW of the support address, as far as Wine's browser hand-over, which
// scripts/test-windows.sh points at a stub that writes down each address it is given.
#include <gtest/gtest.h>

#include "core/failure.h"
#include "core/seller.h"
#include "platform/platform.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace wine_testing;

TEST(OpenAddress, HandsTheSupportAddressToTheBrowser) {
    const std::filesystem::path log = fixture_folder() / L"browser" / L"addresses.txt";
    std::filesystem::remove(log);
    const std::string address(seller::support_url);
    platform::open_address(address);
    EXPECT_TRUE(wait_until([&] { return read_bytes(log) == address + "\n"; })) << read_bytes(log);
}

TEST(OpenAddress, ARefusalIsAPortugueseFailure) {
    const std::string missing = fixture_text() + "\\não existe\\nada.xyz";
    try {
        platform::open_address(missing);
        FAIL() << "the shell opened a file that is not there";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("O Windows não abriu o endereço " + missing + " (código ", 0), 0u)
            << failure.what();
    }
}

}  // namespace
}  // namespace tolvane
