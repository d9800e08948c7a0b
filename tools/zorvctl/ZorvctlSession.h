#pragma once
// The commands, run over one bound library: the setups are those of ZORVCFG.CFG in the start
// directory, read as the operator program reads them at its start, and each card's options are
// read as its card window reads them when it opens.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "operator/Progzorvunit.h"
#include "tools/zorvctl/ZorvctlArguments.h"
#include "tools/zorvctl/ZorvctlWaits.h"

namespace zorvctl {

class Session {
 public:
  // The card being read or programmed is published in `wait`.
  Session(progzorvclass& zorv, CardWait& wait, std::ostream& out, std::ostream& err);

  // The command's exit code; a failure has written its one line to the error stream.
  int Run(const Arguments& arguments);

 private:
  int List(const Arguments& arguments);
  int Status(const Arguments& arguments);
  int Load(const Arguments& arguments);
  int Save(const Arguments& arguments);
  int Ber(const Arguments& arguments);
  int Irig(const Arguments& arguments);

  // The card's index when the 1-based number names a card in use.
  bool CardIndex(const std::string& command, int32_t number, int32_t& index);
  // Empty when the configuration file was written, else why not.
  std::string WriteConfiguration();
  // Says the message on the error stream and in the log.
  int Fail(const std::string& message);
  // The values of ZORVCFG.CFG that its reading replaces, on the error stream: the setups the
  // commands program and keep then hold substitutes that nobody wrote.
  void SayConfigurationSubstitutes();
  // Every command's first line when the cards are emulated; in JSON each object says it.
  void SayEmulated(const Arguments& arguments);

  progzorvclass& zorv_;
  CardWait& wait_;
  std::ostream& out_;
  std::ostream& err_;
  bool marker_file_ = false;
  std::string configuration_path_;
  std::string last_setup_file_;
  // ZORV_EMULATE when the cards in use are the emulator's, else nothing.
  std::optional<std::string> emulate_value_;
};

// check: the problems of a setup file, one line each on the error stream; no card is touched.
int CheckSetupFileCommand(const Arguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace zorvctl
