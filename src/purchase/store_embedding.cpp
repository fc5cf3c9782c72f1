#include "purchase/store_embedding.h"

#include <algorithm>

namespace tolvane::purchase {

void StoreEmbedding::attach(std::uint64_t window) {
    _window = window;
    _applied.reset();
    _native.embed(_window, _host);
    resize();
}

bool StoreEmbedding::resize() {
    if (!_native.exists(_host)) return false;
    if (_native.shown) {
        const bool shown = _native.shown(_host);
        if (shown != _shown) {
            _shown = shown;
            if (_followers.shown) _followers.shown(shown);
        }
        if (!shown) return true;
    }
    if (_native.screen_origin) {
        const auto origin = _native.screen_origin(_host);
        if (_origin != origin) {
            _origin = origin;
            if (_followers.moved) _followers.moved();
        }
    }
    const auto [right, bottom] = _native.client_size(_host);
    const std::pair<int, int> size{std::max(1, right), std::max(1, bottom)};
    if (_applied != size) {
        _native.place(_window, size.first, size.second);
        _applied = size;
    }
    return true;
}

}  // namespace tolvane::purchase
