#pragma once
// Checks the file tests of every system and of POSIX systems alone (json_file_posix_test.cpp)
// share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/json_file.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tolvane::testing_support {

namespace fs = std::filesystem;

// The names in `folder` other than `kept`.
inline std::vector<std::string> names_besides(const fs::path& folder, std::initializer_list<std::string_view> kept) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) names.push_back(name);
    }
    return names;
}

// create_new_file refuses the name, whatever is at it, with file_exists.
inline void expect_no_new_file_at(const std::filesystem::path& at) {
    try {
        platform::create_new_file(at);
        ADD_FAILURE() << at << " was opened";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code(), std::errc::file_exists) << at;
    }
}

struct BoundedReadCase {
    std::filesystem::path path;
    std::string outcome;  // the text, or its end after the path
};

// Each read ends (within ten seconds: a read that waited would never end) with the file's bytes or
// the failure's text.
inline void expect_bounded_reads(std::uint64_t limit, const std::vector<BoundedReadCase>& cases) {
    for (const BoundedReadCase& c : cases) {
        const std::optional<std::string> answer =
            finished_within<std::string>(std::chrono::seconds(10), [path = c.path, limit] {
                try {
                    return read_file_bytes(path, limit);
                } catch (const Failure& failure) {
                    return std::string(failure.what());
                }
            });
        ASSERT_TRUE(answer.has_value()) << c.path << " is still being read";
        const std::string& text = *answer;
        if (c.outcome.starts_with("\"")) {
            EXPECT_EQ(text, "Não foi possível ler o arquivo \"" + path_to_utf8(c.path) + c.outcome);
        } else {
            EXPECT_EQ(text, c.outcome) << c.path;
        }
    }
}

}  // namespace tolvane::testing_support
