// The command line: its table of commands and options, the parsing of its
// words, the usage errors, help and --version, and the dispatch to the
// command named (the queries, set and delete in queries/, the load in
// load/).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../commandline/UQueryTable.h"

std::span<const QueryCommand> QueryCommands();
std::span<const QueryOption> QueryOptions();

// The entry of `names` that the command-line word `word` (its part before any
// "=") names, as getopt_long takes long options: the name it equals, or else
// the only long option ("--name") it begins; a shortened word names nothing
// else. names.size() when it names none; when it begins several,
// *ambiguity is then the usage error's message naming them (Windows-1251),
// and otherwise empty.
std::size_t FindOptionName(std::span<const std::string_view> names, std::string_view word,
                           std::string* ambiguity);

// Runs the command line (`arguments` has its words after the program's
// name, at least one) and returns the process's exit code. Ends the process
// itself, quietly and with exit code 0, when the reader of standard output
// goes away.
int RunCommandLine(const std::vector<std::string>& arguments, std::string_view version);
