// The host's start-up code: the console's start-up code calls the program's entry with the start
// arguments; on the host the host options come first (before "--").
#include "platform/session/console.h"
#include "platform/session/host_options.h"

#ifndef KELP_ENTRY
#error "KELP_ENTRY names the program's entry"
#endif

int KELP_ENTRY(int argc, char** argv);

int main(int argc, char** argv) {
  return runHostProgram(argc, argv, KELP_ENTRY);
}
