// Command texts in the Windows form: splitting into arguments and rebuilding.
//
// The client hands programs one command text, as Windows does; Linux hands them an argument
// vector. These functions convert between the two by the rules of CommandLineToArgvW:
//
// - Arguments are separated by blanks and tabs.
// - The first argument (the program) is special: when it starts with a double quote it runs
//   to the next double quote (the quotes are dropped, backslashes are plain); otherwise it
//   runs to the first blank or tab. Quotes inside it are plain characters.
// - In the other arguments a double quote starts or ends a quoted stretch, in which blanks
//   belong to the argument; a quoted stretch may sit inside an argument (d"e f"g is "de fg").
// - Inside a quoted stretch a doubled quote ("") is one literal quote and ends the stretch;
//   outside one, "" is an empty stretch; three quotes in a row (""") are one literal
//   quote wherever they stand. (The C runtime's own splitter differs: it keeps the stretch.)
// - Backslashes are plain unless they precede a double quote: then 2n backslashes give n and
//   the quote acts as above, 2n+1 backslashes give n and a literal quote.
//
// GetCommandLineW answers this process's command text. A program started by CreateProcessW
// (platform/process.h) reads the text it was started with, exactly as given (its runs of
// blanks and its quotes too), as on Windows: the text travels in the environment variable
// QIRO_COMMAND_LINE and counts only while it splits into this process's own arguments. Any
// other process rebuilds its text from its argument vector: the full path of the executable
// first, then the arguments, each quoted when it is empty or holds a blank, a tab or a quote,
// so that splitting the text gives the same arguments back. (A program path that holds both a
// blank and a quote cannot be written so that it splits back; no path the client uses does.)
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace win {

using HLOCAL = void*;

// Splits `lpCmdLine` into a block of argument pointers (followed by a null pointer) that the
// caller frees with LocalFree; *pNumArgs receives their count. An empty text answers one
// argument, the path of the running executable, as Windows does. Null arguments: null answer
// and ERROR_INVALID_PARAMETER.
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
// Frees a block that CommandLineToArgvW answered; answers null.
HLOCAL LocalFree(HLOCAL hMem);

// This process's command text, read once (see above).
LPWSTR GetCommandLineW();
// The text after the program name of a command text (the program rule above) and the blanks
// that follow it: what a program's WinMain receives as its command line.
std::wstring ArgumentsOf(const std::wstring& commandLine);

namespace detail {
// The environment variable that hands a child its command text.
inline constexpr char kCommandLineVariable[] = "QIRO_COMMAND_LINE";
}  // namespace detail

// The same rules for C++ callers. SplitCommandLine applies the program rule to the first
// argument and answers no arguments for an empty or blank text; SplitArguments applies the
// argument rules throughout (for a parameter text that carries no program name).
std::vector<std::wstring> SplitCommandLine(const std::wstring& text);
std::vector<std::wstring> SplitArguments(const std::wstring& text);
// Quotes one argument so that it splits back unchanged; plain arguments stay as they are.
std::wstring QuoteArgument(const std::wstring& argument);
// Joins a program path and its arguments into one command text that splits back into them.
std::wstring BuildCommandLine(const std::vector<std::wstring>& argv);

}  // namespace win
