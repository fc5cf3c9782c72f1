// The resources of the two built executables, read back as Windows reads them (the loader's
// resource lookup and version.dll): each carries a manifest that declares system DPI awareness, the
// same in both, since the store process's window becomes a child of the main window, and the
// supported systems, common controls 6 and long paths; and version information whose version is
// the one of the version.json shipped beside them.
#include <gtest/gtest.h>

#include <windows.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "platform/platform.h"
#include "wine_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// The text of the executable's manifest (resource 1 of type RT_MANIFEST); nullopt without one.
std::optional<std::string> manifest_of(const fs::path& executable) {
    HMODULE module = LoadLibraryExW(executable.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return std::nullopt;
    std::optional<std::string> text;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (HGLOBAL loaded = LoadResource(module, found)) {
            text.emplace(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
        }
    }
    FreeLibrary(module);
    return text;
}

struct VersionInfo {
    DWORD file_ms = 0, file_ls = 0, product_ms = 0, product_ls = 0;
    std::map<std::string, std::string> strings;  // of the Portuguese (Brazil) block
};

std::optional<VersionInfo> version_of(const fs::path& executable) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(executable.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::string block(size, '\0');
    if (!GetFileVersionInfoW(executable.c_str(), 0, size, block.data())) return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
        return std::nullopt;
    }
    VersionInfo info{fixed->dwFileVersionMS, fixed->dwFileVersionLS, fixed->dwProductVersionMS, fixed->dwProductVersionLS, {}};
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"OriginalFilename", L"ProductName",
                                L"ProductVersion"}) {
        wchar_t* value = nullptr;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\041604B0\\") + name;
        if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && value != nullptr) {
            info.strings[narrow(name)] = narrow(std::wstring(value, length > 0 ? length - 1 : 0));
        }
    }
    return info;
}

// The one element of the manifest in `tag`'s name, or nullopt.
std::optional<std::string> element(const std::string& manifest, const std::string& tag) {
    std::smatch found;
    if (!std::regex_search(manifest, found, std::regex("<" + tag + "(\\s[^>]*)?>\\s*([^<]*?)\\s*</" + tag + ">"))) {
        return std::nullopt;
    }
    return found[2].str();
}

TEST(ExecutableResources, BothManifestsDeclareTheSameSystemDpiAwarenessAndTheSystemsSupported) {
    std::optional<std::string> awareness;
    for (const wchar_t* name : {L"tolvane.exe", L"tolvane-cli.exe"}) {
        const fs::path executable = platform::program_folder() / name;
        const auto manifest = manifest_of(executable);
        ASSERT_TRUE(manifest.has_value()) << executable;
        EXPECT_EQ(element(*manifest, "dpiAwareness"), "system") << *manifest;
        EXPECT_EQ(element(*manifest, "dpiAware"), "true") << *manifest;
        EXPECT_EQ(element(*manifest, "longPathAware"), "true") << *manifest;
        // Windows 10 and 11 share this identifier.
        EXPECT_NE(manifest->find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos);
        EXPECT_TRUE(std::regex_search(*manifest, std::regex("name=\"Microsoft\\.Windows\\.Common-Controls\"\\s+"
                                                             "version=\"6\\.0\\.0\\.0\"")))
            << *manifest;
        EXPECT_NE(manifest->find("level=\"asInvoker\""), std::string::npos);
        if (awareness) {
            EXPECT_EQ(element(*manifest, "dpiAwareness"), awareness);
        }
        awareness = element(*manifest, "dpiAwareness");
    }
}

TEST(ExecutableResources, TheVersionInformationIsTheShippedVersion) {
    const std::string version =
        nlohmann::json::parse(wine_testing::read_bytes(platform::program_folder() / L"version.json")).at("version");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(version, parts, std::regex("(\\d+)\\.(\\d+)\\.(\\d+)"))) << version;
    const DWORD high = MAKELONG(std::stoul(parts[2]), std::stoul(parts[1]));
    const DWORD low = MAKELONG(0, std::stoul(parts[3]));
    for (const wchar_t* name : {L"tolvane.exe", L"tolvane-cli.exe"}) {
        auto info = version_of(platform::program_folder() / name);
        ASSERT_TRUE(info.has_value()) << narrow(name);
        EXPECT_EQ(info->file_ms, high);
        EXPECT_EQ(info->file_ls, low);
        EXPECT_EQ(info->product_ms, high);
        EXPECT_EQ(info->product_ls, low);
        EXPECT_EQ(info->strings["FileVersion"], version);
        EXPECT_EQ(info->strings["ProductVersion"], version);
        EXPECT_EQ(info->strings["ProductName"], "Tolvane");
        // As the installer's entry names the publisher.
        EXPECT_EQ(info->strings["CompanyName"], "ORLIM Games");
        EXPECT_EQ(info->strings["OriginalFilename"], narrow(name));
        // The Portuguese letters survive the resource compiler.
        EXPECT_NE(info->strings["FileDescription"].find("verificação"), std::string::npos)
            << info->strings["FileDescription"];
    }
}

}  // namespace
}  // namespace tolvane
