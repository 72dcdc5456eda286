// The coverage build's way out: the counts of lines and branches run are
// written by the C library's exit, which the program's end (_Exit) skips.
#pragma once

// Writes the counts gathered so far into the build's count files. Only the
// coverage build (STUDENTS_COVERAGE) has it.
void WriteCoverageCounts();
