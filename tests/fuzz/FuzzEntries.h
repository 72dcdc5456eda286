// The bodies of the fuzz targets. The libFuzzer executables and the unit test
// that replays the seed and regression inputs in the ordinary build call the
// same functions, so that an input found by the fuzzer stays a test case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// An input broke a property that a target checks. The libFuzzer executables
// turn it into a crash; the replay test reports it as a failure.
struct FuzzViolation : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Arbitrary bytes as the console input of a whole run of the menu loop, in a
// scratch folder of its own.
void FuzzMenu(const std::uint8_t* data, std::size_t size);

// Arbitrary bytes as an imported text file, read record by record into one
// buffer that has guard records on either side.
void FuzzImport(const std::uint8_t* data, std::size_t size);

// Arbitrary bytes as one record (padded with zeros to a whole record) through
// the listing, the queries' CSV and JSON writers (read back strictly), and
// the export, whose text is then read back.
void FuzzRecord(const std::uint8_t* data, std::size_t size);

// Arbitrary bytes as the input of a load, read as CSV, as JSON Lines and as
// the first byte chooses, whole, in pieces of a size the input chooses, and
// by several threads in stretches of a size the input chooses, a few rows
// each: the same problems and records every way; an input without problems gives
// records within the layout's limits, which the queries' writers turn into
// an input that loads again without problems, as the same records.
void FuzzLoad(const std::uint8_t* data, std::size_t size);

// Arbitrary bytes as a record file and the journal beside it (sealed, when
// the first byte asks, so that its checksum holds): the opening plays back,
// refuses or removes it exactly as a model of the journal's rules says.
void FuzzJournal(const std::uint8_t* data, std::size_t size);
// Arbitrary bytes as the words of a command line, taken from the queries'
// and options' vocabulary with values at and past their bounds, run in
// process on a small record file and on standard input: no crash, an exit
// code of 0, 1 or 2, and a refusal (2) says why on standard error.
void FuzzCommandLine(const std::uint8_t* data, std::size_t size);

// Goes back to the folder the process started in and removes the scratch
// folder that FuzzMenu made, so that later code in the process is unaffected.
void LeaveScratchFolder();

// Runs one entry on one input for libFuzzer: a broken check is reported as a
// crash, so that libFuzzer keeps the input.
void RunFuzzEntry(const char* target, void (*entry)(const std::uint8_t*, std::size_t),
                  const std::uint8_t* data, std::size_t size);
