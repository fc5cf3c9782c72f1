#pragma once
// The certificates of the loopback HTTPS server (https_server.h) for this test run, and client
// options that trust them.
#include <chrono>

#include "https_server.h"
#include "updater/http_client.h"

namespace tolvane::testing_support {

// The certificates of this test run, made once.
struct TestPki {
    CertificateAuthority trusted{"Tolvane test authority"};
    CertificateAuthority stranger{"Unknown authority"};
    ServerIdentity server = trusted.issue("IP:127.0.0.1,DNS:localhost");
    ServerIdentity untrusted_server = stranger.issue("IP:127.0.0.1,DNS:localhost");
    ServerIdentity misnamed_server = trusted.issue("DNS:elsewhere.test");
};
const TestPki& test_pki();

// A client that trusts the run's authority, with the given time-out.
updater::HttpOptions trusting_options(std::chrono::seconds timeout = std::chrono::seconds(20));

}  // namespace tolvane::testing_support
