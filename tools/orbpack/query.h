// orbpack query: the rows the programme list holds for a choice of clock,
// day, channel, start time and search, printed one a line.
#pragma once

#include <string>
#include <vector>

// Runs the subcommand on its arguments (after "query"); the exit code.
int queryCommand(const std::vector<std::string>& args);
