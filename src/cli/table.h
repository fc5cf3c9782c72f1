#pragma once
// Text output of the command-line check: an aligned table and a one-line summary in Portuguese.
#include <string>

#include "core/json_file.h"

namespace tolvane::cli {

// One line per row under a header: code, pack, category, status and evidence, padded by code
// points so that accented names keep the columns straight.
std::string format_table(const Json& rows);

// "Resumo: N instalados · N não encontrados · N a confirmar · N fora do catálogo"
std::string format_summary(const Json& rows);

}  // namespace tolvane::cli
