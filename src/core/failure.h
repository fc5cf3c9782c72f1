#pragma once
// The one exception type of the program: its text is meant for the user, in Portuguese, and the
// page shows it as it comes.
#include <stdexcept>
#include <string>

namespace tolvane {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace tolvane
