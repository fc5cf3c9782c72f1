// The quoting that makes a Windows child see exactly the arguments it was given. Expected texts
// are what CommandLineToArgvW reads back as the original argument.
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace tolvane::platform {
namespace {

TEST(WindowsCommandLine, QuotesEachArgumentByTheSplittingRules) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        {"/SP-", "/SP-"},
        {"/CLOSEAPPLICATIONS", "/CLOSEAPPLICATIONS"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"C:\\Pasta\\", "C:\\Pasta\\"},                       // no space: backslashes stay literal
        {"C:\\Minha Pasta\\", "\"C:\\Minha Pasta\\\\\""},     // before the closing quote: doubled
        {"diz \"oi\"", "\"diz \\\"oi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},                        // backslash then quote
        {"a\\\\b c", "\"a\\\\b c\""},                         // backslashes not before a quote: kept
        {"%PATH% & | ^", "\"%PATH% & | ^\""},
        {"ação", "ação"},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsCommandLine, PutsTheProgramInQuotesAndTheArgumentsAfterIt) {
    EXPECT_EQ(windows_command_line("C:\\Users\\Ana Maria\\Tolvane-Setup-1.2.0.exe", {"/SP-", "/CLOSEAPPLICATIONS"}),
              "\"C:\\Users\\Ana Maria\\Tolvane-Setup-1.2.0.exe\" /SP- /CLOSEAPPLICATIONS");
}

}  // namespace
}  // namespace tolvane::platform
