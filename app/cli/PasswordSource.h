#pragma once
// Where the login password comes from. Never from the command line, where every user of the machine
// can read it: a file, the environment, or a prompt on the terminal.

#include <functional>
#include <string>

#include "CommandLine.h"

struct PasswordSources {
  const char* environmentValue = nullptr;  // QUORVEL_PASSWORD; null when unset
  bool stdinIsTerminal = false;
  // Asks on the terminal without echo and returns the answer.
  std::function<std::string(const std::string& prompt)> prompt;
};

// The sources of this process: its environment, its standard input, its terminal.
PasswordSources SystemPasswordSources();

// The first of: --password-file, QUORVEL_PASSWORD, a prompt (a named user on a terminal only); else
// empty. Raises LocalFileError when the password file cannot be read.
std::string ResolvePassword(const CommandLine& options, const PasswordSources& sources);

// The first line of the file without its line end.
std::string ReadPasswordFile(const std::string& path);

// "anonymous" and "ftp", in any case, log in without a password of their own.
bool IsAnonymousUser(const std::string& user);
