#pragma once
// A folder of this run in the system's temporary folder, removed with its contents when the
// object goes (at the end of the program, or when a failure unwinds past its owner).
#include <filesystem>
#include <string_view>

namespace tolvane {

class TempFolder {
public:
    // Creates "<prefix><unique suffix>", readable and writable by this user only.
    explicit TempFolder(std::string_view prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

}  // namespace tolvane
