// The read-only batch queries of the command line: count, list, find, best,
// check and report. Each opens its record file for reading only, reads it
// once, in order (a sort reads the records it shows a second time), and
// writes its result to standard output through the line's output.
#pragma once

#include "../commandline/UQueryLine.h"

int CountQuery(const QueryLine& line);
int ListQuery(const QueryLine& line);
int FindQuery(const QueryLine& line);
int BestQuery(const QueryLine& line);
int CheckQuery(const QueryLine& line);
int ReportQuery(const QueryLine& line);
