// The JSON Lines writer: a record as one JSON object on one line, in UTF-8,
// composed in one pass at a pointer into room the caller made, and the
// escaper of a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../records/UTypes.h"

// The one escaper of JSON, which every query's JSON uses: a string, quoted,
// with a quote, a backslash, the control bytes and byte 127 escaped, the
// short forms (\n, \t, ...) where JSON has them and \u00XX elsewhere.
void AppendJsonString(std::string& out, std::string_view cp1251);

// The room PutJsonLine may use for any one record, whatever its bytes; it
// may write scratch bytes anywhere in it beyond the end it returns.
constexpr std::size_t JsonRecordRoom = 8192;

// One JSON object on one line, ended by a line feed:
// {"n":1,"name":"…","course":1,"group":12,"sessions":[[{"exam":"…","mark":5},…],…]}
// `to` has JsonRecordRoom bytes of room; `number` is the record's number in
// its file, counted from 1.
char* PutJsonLine(char* to, std::int64_t number, const StudentRecord& record);
