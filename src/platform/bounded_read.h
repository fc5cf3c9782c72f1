#pragma once
// The reading loop both systems' read_regular_file share, over their own read call.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace tolvane::platform {

// Reads through `read_some(buffer, limit)` (0 at the end) what a file of about `size` bytes holds.
// The size can change while the file is read: what counts is what the reads return, and no more
// than `limit` + 1 bytes are ever held.
template <typename ReadSome>
BoundedRead read_within_limit(std::uint64_t size, std::uint64_t limit, ReadSome read_some) {
    if (size > limit) return {ReadOutcome::too_large, {}};
    BoundedRead result;
    result.bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t total = 0;
    for (;;) {
        if (total == result.bytes.size()) {
            if (total > limit) return {ReadOutcome::too_large, {}};
            result.bytes.resize(std::min<std::uint64_t>(limit + 1, std::max<std::size_t>(total * 2, 4096)));
        }
        const std::size_t count = read_some(result.bytes.data() + total, result.bytes.size() - total);
        if (count == 0) break;
        total += count;
    }
    if (total > limit) return {ReadOutcome::too_large, {}};
    result.bytes.resize(total);
    return result;
}

}  // namespace tolvane::platform
