#include "loopback_pki.h"

namespace tolvane::testing_support {

const TestPki& test_pki() {
    static const TestPki pki;
    return pki;
}

updater::HttpOptions trusting_options(std::chrono::seconds timeout) {
    updater::HttpOptions options;
    options.test_authorities_pem = test_pki().trusted.pem();
    options.timeout = timeout;
    return options;
}

}  // namespace tolvane::testing_support
