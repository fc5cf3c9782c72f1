#pragma once
// Portuguese wording of the failures the operating system reports, so that a support agent reading
// the page sees the same sentence on every machine.
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/failure.h"

namespace tolvane {

// The reason alone, in small letters: "acesso negado".
std::string describe_system_error(const std::error_code& error);

// One per system, for describe_system_error: the program's wording of the system's own codes it
// can meet (a Windows code such as 193 or 12029), or nullopt; and the text of any other error
// without a portable wording. The C++ library would say "Unknown error code" for most Windows
// codes, and English for the rest.
std::optional<std::string> system_specific_wording(const std::error_code& error);
std::string system_own_text(const std::error_code& error);

// "Não foi possível <action> "<path>": <reason>."
Failure system_failure(std::string_view action, std::string_view path, const std::error_code& error);

// True for the errors that only say a path is not there (missing, a folder on the way missing or
// not a folder, a dangling link, a name the file system cannot hold, a drive that is not ready).
bool is_absence(const std::error_code& error);

}  // namespace tolvane
