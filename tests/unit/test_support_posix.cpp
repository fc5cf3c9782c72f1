// The test helpers that only POSIX systems have: another user for the process, a thread's stack
// size, and permissions that deny a folder to that user.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "test_support.h"

namespace tolvane::testing_support {

namespace fs = std::filesystem;

void deny_access(const fs::path& folder, fs::perms keep) { fs::permissions(folder, keep); }

std::string run_unprivileged(const std::function<std::string()>& work) {
    auto guarded = [&work]() -> std::string {
        try {
            return work();
        } catch (const std::exception& failure) {
            return std::string("failure: ") + failure.what();
        }
    };
    if (geteuid() != 0) return guarded();

    int channel[2];
    if (pipe(channel) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t child = fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
        close(channel[0]);
        constexpr uid_t nobody = 65534;
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
        const std::string result = guarded();
        std::size_t written = 0;
        while (written < result.size()) {
            const ssize_t n = ::write(channel[1], result.data() + written, result.size() - written);
            if (n <= 0) _exit(4);
            written += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the unprivileged child failed with status " + std::to_string(status));
    }
    return result;
}

void run_with_stack(std::size_t bytes, const std::function<void()>& work) {
    struct Call {
        const std::function<void()>* work;
        std::exception_ptr failure;
    } call{&work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* running = static_cast<Call*>(data);
            try {
                (*running->work)();
            } catch (...) {
                running->failure = std::current_exception();
            }
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attributes);
    if (started != 0) throw std::system_error(started, std::generic_category(), "pthread_create");
    pthread_join(thread, nullptr);
    if (call.failure) std::rethrow_exception(call.failure);
}

}  // namespace tolvane::testing_support
