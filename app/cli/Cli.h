#pragma once
// quorvel-ftp from its arguments to its exit status.

#include <string>
#include <vector>

// The arguments after the program name; returns the exit status. Never raises.
int RunCli(const std::vector<std::string>& arguments);
