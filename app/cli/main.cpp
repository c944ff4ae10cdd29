// quorvel-ftp: one FTP command per run, over the same engine as the window.

#include <csignal>
#include <string>
#include <vector>

#include "Cli.h"

int main(int argc, char** argv) {
  // A reader that goes away shows up as a write error that ends the program in order, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  return RunCli(std::vector<std::string>(argv + 1, argv + argc));
}
