// The end of a run the C++ run time has to stop (an exception where none may pass): its last
// lines go straight to standard output, past every buffer, and the process ends at once.
#pragma once

#include <string_view>

// `asciiText` is written as it is, each line feed as the platform's text mode writes it.
[[noreturn]] void EndProcessAbruptly(std::string_view asciiText, int status) noexcept;

// On standard error, what the C++ run time is ending the process for: the exception's type (where
// the run time can name it without linking more in) and, for a std::exception, its what(); or
// that no exception was active.
void DescribeCurrentException() noexcept;
