#pragma once
// The keys and columns docs/json.md documents, read from its tables, so that the tests hold
// zorvctl's objects and records to what the document says of them.

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/JsonReader.h"

// Per heading (the text after "## " or "### "), the first cells of each table under it, in
// order: `key` rows only.
inline std::map<std::string, std::vector<std::set<std::string>>> DocumentedTables() {
  std::ifstream file(JSON_DOC);
  std::map<std::string, std::vector<std::set<std::string>>> tables;
  std::string heading;
  bool in_table = false;
  const std::regex row("^\\| `([^`]+)` \\|");
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("## ") || line.starts_with("### ")) {
      heading = line.substr(line.find(' ') + 1);
      in_table = false;
      continue;
    }
    std::smatch match;
    if (!std::regex_search(line, match, row)) {
      in_table = false;
      continue;
    }
    if (!in_table) tables[heading].emplace_back();
    in_table = true;
    tables[heading].back().insert(match[1]);
  }
  return tables;
}

inline std::set<std::string> KeysOf(const JsonValue& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.members) keys.insert(key);
  return keys;
}

// The columns of a CSV file's header line.
inline std::set<std::string> CsvColumns(const std::string& text) {
  std::set<std::string> columns;
  std::istringstream header(text.substr(0, text.find_first_of("\r\n")));
  for (std::string column; std::getline(header, column, ',');) columns.insert(column);
  return columns;
}
