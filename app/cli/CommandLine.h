#pragma once
// The command line of quorvel-ftp, parsed into a plain record before anything touches the network, so
// that every usage error ends the program without a single packet sent.

#include <stdexcept>
#include <string>
#include <vector>

enum class CommandKind { List, NameList, Get, Put, MakeDir, RemoveDir, Remove, Size, PrintDir, Quote };

enum class ProgressMode { Auto, On, Off };

// What the user asked for, with every default filled in.
struct CommandLine {
  std::string host;
  int port = 21;
  std::string user = "anonymous";  // over SFTP the local user's name unless -u gives one
  std::string passwordFile;        // empty: none given
  bool active = false;
  bool ascii = false;
  std::string remoteDir;  // empty: stay where the login put us
  bool verbose = false;
  bool trace = false;
  ProgressMode progress = ProgressMode::Auto;
  int bufferSize = 32768;
  int connectTimeoutMs = 120000;
  int timeoutMs = 120000;  // longest silence of the server; 0: no limit
  int retries = 0;         // how often a get or put broken by the connection is tried again
  bool tls = false;        // FTP over TLS, required
  std::string caFile;      // trusted authorities for --tls; empty: the system's
  std::string pin;         // --tls: the certificate's SHA-256 fingerprint as AA:BB:...; --sftp: the host
                           // key's as SHA256:base64; empty: none
  bool sftp = false;       // SFTP over SSH instead of FTP
  std::string identity;    // --sftp: a private key file tried before the usual ones; empty: none
  bool keepTimes = true;   // get and put give the file the time of its source's last change

  CommandKind command = CommandKind::List;
  std::vector<std::string> arguments;  // the command's operands, options removed
  bool force = false;
  bool resume = false;
  bool append = false;
  bool recursive = false;   // get -r, put -r: a directory with all it holds
  bool allEntries = false;  // ls -a: hidden entries too

  bool operator==(const CommandLine&) const = default;
};

enum class ParseOutcome { Run, ShowHelp, ShowVersion };

struct ParsedCommandLine {
  ParseOutcome outcome = ParseOutcome::Run;
  CommandLine options;
  bool userGiven = false;  // -u was given: over SFTP the local user's name is not put in
};

// A command line that cannot be run as written; the message says what is wrong in one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the program name. Raises UsageError.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
const char* HelpText();
const char* VersionText();
