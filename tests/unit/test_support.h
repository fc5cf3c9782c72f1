#pragma once
// Small real file-system fixtures for the tests, and a way to run a piece of a test as an
// unprivileged user, since file permissions never deny anything to root (and CI runs as root).
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/environment.h"

namespace tolvane::testing_support {

// An environment holding exactly these variables.
Environment fake_environment(std::map<std::string, std::string> variables);

// A fresh folder under the system's temporary folder, readable by every user, removed with
// everything in it (whatever its permissions) when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::string text() const;  // UTF-8
    // `relative` ("a/b", with "/") under the folder, as UTF-8 in the system's normal path form: what
    // the program names that file or folder.
    std::string text(std::string_view relative) const;

    // Creates `relative` with its parent folders and the given content.
    std::filesystem::path write(std::string_view relative, std::string_view content = "x");
    std::filesystem::path make_folder(std::string_view relative);

private:
    std::filesystem::path _path;
};

// Lays out the marker file of an installation under `root`.
void make_installation(const TempDir& dir, std::string_view root = "");

// ---- POSIX systems only (test_support_posix.cpp) ----

// Runs `work` as the user "nobody" in a child process when this process is root, else in place,
// and returns what it returned. A failure thrown by `work` comes back as "failure: <text>".
std::string run_unprivileged(const std::function<std::string()>& work);

// Runs `work` on a thread of its own with a stack of `bytes` (a Windows worker thread has 1 MiB),
// waits for it, and passes on what it throws.
void run_with_stack(std::size_t bytes, const std::function<void()>& work);

// Forbids everyone (but root) to list or enter `folder`; restored by TempDir on removal.
void deny_access(const std::filesystem::path& folder, std::filesystem::perms keep = std::filesystem::perms::none);

// ---- Every system ----

// What `work` gives, run on a thread of its own, or nullopt when it has not finished within
// `limit`: a call that waits for ever (a read of a FIFO, say) never comes back to be joined, so the
// thread is left to itself. What `work` throws is thrown here.
template <typename Result>
std::optional<Result> finished_within(std::chrono::seconds limit, std::function<Result()> work) {
    auto outcome = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = outcome->get_future();
    std::thread([outcome, work = std::move(work)] {
        try {
            outcome->set_value(work());
        } catch (...) {
            outcome->set_exception(std::current_exception());
        }
    }).detach();
    if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

}  // namespace tolvane::testing_support
