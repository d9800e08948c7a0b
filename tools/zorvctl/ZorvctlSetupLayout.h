#pragma once
// The lines of a setup file as the profile reader would take them, before their values are
// judged: what the reader would pass over without a word.

#include <string>
#include <vector>

namespace zorvctl {

// One text per problem, naming the line or the section: lines that are neither a section, a
// key nor a comment; keys outside any section; sections that no program reads ("CommonArea",
// "BITSYNC_n", "IRIG_n" and "ALARMS_n" are read), those of card indices the library cannot
// have (8 cards, indices 0 to 7); sections and keys given twice, of which only the first is read.
// Nothing for a file that is no text file of lines: the value check says why.
std::vector<std::string> SetupFileLayoutProblems(const std::string& path);

}  // namespace zorvctl
