// The readers of `students load`: the CSV and the JSON that `students list`
// writes (JSON also as jq and pandas write it), in UTF-8, turned back into
// records. Every rule a record must keep to be stored is checked here;
// problems come out with the line their row or object starts on, and each
// record that passed comes out on its own, so that nothing holds more of the
// input than one row or object.
#pragma once

#include "../base/UByteReader.h"
#include "ULoadTypes.h"

// As many workers as the process may use processors, up to 10 (none with
// one processor: the calling thread reads it all), with stretches
// of 64 KiB: 32 stretches read ahead keep the load's memory within about
// 1 MiB beyond the one thread's.
LoadThreads DefaultLoadThreads();

// Reads the source to its end in the given format, handing every checked
// record and every problem to the sink. A byte-order mark at the start is
// skipped. Returns OsOk, or the error number the source returned (reading
// stops there). `at`, when it has ReadAt, reads the same source.
int ReadLoadInput(InputSource source, LoadFormat format, const LoadSink& sink,
                  const LoadThreads& threads = DefaultLoadThreads(), const InputAt& at = InputAt{});
