#include <iostream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tools/zorvctl/Zorvctl.h"

int main(int argc, char** argv) {
  // This thread paces the cards' protocol in every command but monitor, whose card threads
  // make their own request.
  const platform::TimerPeriodRequest timer_period;
  const std::vector<std::string> words(argv + 1, argv + argc);
  return zorvctl::RunZorvctl(words, std::cout, std::cerr);
}
