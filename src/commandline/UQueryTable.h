// The command line's commands and options as its table holds them (the
// table itself, the parsing and help are in shell/UCommandLine.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../base/UComplain.h"

// What the command line has said, for the command it names.
struct QueryLine;

// An option of the command line, given at most once, as "--from N" or
// "--from=N", its name shortened as long as it stays unambiguous ("--fr=N"). Options that share a Bit are one
// choice (--csv or --json); a command takes the options whose Bit it lists.
struct QueryOption {
  std::string_view Name;
  std::uint32_t Bit;
  std::string_view Value;  // the name of the word that follows it in --help, or empty: none follows
  // Puts what the option says into the line; `value` is the word that
  // follows it (nullptr when it takes none, or none is left). False after a
  // usage error, which it has reported.
  bool (*Take)(QueryLine& line, const QueryOption& option, const std::string* value);
  std::string_view Description;  // Windows-1251: what a command's help says of it
};

// A line of a command's help about one of its exit codes.
struct QueryExit {
  int Code;
  std::string_view Meaning;  // Windows-1251
};

// What a command's help says of one of its options in place of the option's
// own Description.
struct QueryOptionNote {
  std::string_view Name;         // the option's
  std::string_view Description;  // Windows-1251
};

// A word the command line may begin with, and what it takes after it.
struct QueryCommand {
  std::string_view Name;
  int (*Run)(const QueryLine& line);
  std::uint32_t Options;             // the Bits of the options it takes
  std::string_view OperandNames[2];  // Windows-1251, as --help and the usage errors name them
  std::string_view OptionalOperand;  // Windows-1251: an operand that may follow them, or empty
  std::string_view Summary;          // Windows-1251: what --help says it does, its lines split by '\n'
  std::string_view Heading;          // Windows-1251: a line --help shows above it, or empty
  std::span<const QueryExit> Exits;  // what its exit codes say, for its help
  std::string_view Example;          // Windows-1251: a command line its help shows
  std::string_view ShortName = {};   // another name for it, such as -h for --help
  bool MoreOperands = false;         // the second operand may be followed by more of its kind
  std::span<const QueryOptionNote> Notes = {};  // its own words on some of its options
};
