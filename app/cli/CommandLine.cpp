/*
 * Turns the program's arguments into one filled-in record of settings, or throws UsageError with
 * the reason for refusing them. A cursor walks the arguments once: options before HOST are looked
 * up in a table whose entries write straight into the record, then HOST, the command word and the
 * command's own options and operands are consumed in that order. The later steps no longer read
 * arguments; they check and complete the record, and they build on each other, so their order in
 * ParseCommandLine matters. No settings are kept between calls.
 */
#include "CommandLine.h"

#include <charconv>
#include <optional>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "IdSSHKnownHosts.h"
#include "IdStack.h"
#include "IdTLSContext.h"

namespace {

constexpr int kMaxBufferSize = 64 * 1024 * 1024;
// One day is 86,400,000 ms. The product is computed in int, so with a 32-bit int a maximum of 25
// days (2,160,000,000) would already overflow.
constexpr int kMaxTimeoutMs = 24 * 60 * 60 * 1000;
constexpr int kMaxRetries = 100;

// How one option before HOST changes the record; value is empty for a flag.
using ApplyOption = void (*)(ParsedCommandLine& parsed, const std::string& value);

// One row of the option table. The apply functions are lambdas without captures, so they convert
// to plain function pointers and the whole table can be constexpr. They receive nothing but the
// record and the value, not the spelling the user typed.
struct OptionDefinition {
  std::string_view longName;
  char shortName;  // '\0': long form only
  bool takesValue;
  ApplyOption apply;
};

// The whole text must be the number: from_chars skips no blanks and takes no '+', so " 5" and "+5"
// fail, and "12x" fails because parsing stops before the end. "99999999999" comes back as an
// out-of-range error instead of wrapping around. "-1" does parse, and is then refused by min. Both
// bounds are inclusive.
int ParseBoundedInteger(const std::string& text, std::string_view option, int min, int max) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < min || value > max) {
    throw UsageError(std::string(option) + ": '" + text + "' is not a whole number from " +
                     std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

// Catches values that are present but empty, as in "--cwd=" or -C ''. The later checks read an
// empty string as "not given" for fields such as pin, caFile and identity, so an empty value let
// through here would be ignored in silence.
std::string NonEmpty(const std::string& value, std::string_view option) {
  if (value.empty()) {
    throw UsageError(std::string(option) + " needs a non-empty value");
  }
  return value;
}

// An option given twice runs its function twice, so the last one wins: "--timeout 5 --timeout 9"
// leaves 9, and --no-progress after --progress turns it off. Each function repeats its long name
// for error messages, so an empty value for -u is reported under --user. A new row also needs its
// lines in HelpText, which is not generated from this table.
constexpr OptionDefinition kOptions[] = {
    {"user", 'u', true,
     [](ParsedCommandLine& p, const std::string& v) {
       p.options.user = NonEmpty(v, "--user");
       // Recorded separately because the user name alone cannot show whether it was typed or is
       // the default; ApplySftp replaces it only when it was not typed.
       p.userGiven = true;
     }},
    {"password-file", '\0', true,
     [](ParsedCommandLine& p, const std::string& v) {
       p.options.passwordFile = NonEmpty(v, "--password-file");
     }},
    {"active", '\0', false, [](ParsedCommandLine& p, const std::string&) { p.options.active = true; }},
    {"ascii", '\0', false, [](ParsedCommandLine& p, const std::string&) { p.options.ascii = true; }},
    {"cwd", 'C', true,
     [](ParsedCommandLine& p, const std::string& v) { p.options.remoteDir = NonEmpty(v, "--cwd"); }},
    {"verbose", 'v', false, [](ParsedCommandLine& p, const std::string&) { p.options.verbose = true; }},
    {"trace", '\0', false, [](ParsedCommandLine& p, const std::string&) { p.options.trace = true; }},
    {"progress", '\0', false,
     [](ParsedCommandLine& p, const std::string&) { p.options.progress = ProgressMode::On; }},
    {"no-progress", '\0', false,
     [](ParsedCommandLine& p, const std::string&) { p.options.progress = ProgressMode::Off; }},
    {"buffer", '\0', true,
     [](ParsedCommandLine& p, const std::string& v) {
       p.options.bufferSize = ParseBoundedInteger(v, "--buffer", 1, kMaxBufferSize);
     }},
    {"connect-timeout", '\0', true,
     [](ParsedCommandLine& p, const std::string& v) {
       // The minimum is 1 here but 0 for --timeout: there 0 means no limit, while a connect limit
       // cannot be switched off.
       p.options.connectTimeoutMs = ParseBoundedInteger(v, "--connect-timeout", 1, kMaxTimeoutMs);
     }},
    {"timeout", '\0', true,
     [](ParsedCommandLine& p, const std::string& v) {
       p.options.timeoutMs = ParseBoundedInteger(v, "--timeout", 0, kMaxTimeoutMs);
     }},
    {"retries", '\0', true,
     [](ParsedCommandLine& p, const std::string& v) {
       p.options.retries = ParseBoundedInteger(v, "--retries", 0, kMaxRetries);
     }},
    {"tls", '\0', false, [](ParsedCommandLine& p, const std::string&) { p.options.tls = true; }},
    {"cacert", '\0', true,
     [](ParsedCommandLine& p, const std::string& v) { p.options.caFile = NonEmpty(v, "--cacert"); }},
    // Checked once the protocol is known: TLS and SSH write fingerprints differently.
    {"pin", '\0', true,
     [](ParsedCommandLine& p, const std::string& v) { p.options.pin = NonEmpty(v, "--pin"); }},
    {"sftp", '\0', false, [](ParsedCommandLine& p, const std::string&) { p.options.sftp = true; }},
    {"identity", '\0', true,
     [](ParsedCommandLine& p, const std::string& v) { p.options.identity = NonEmpty(v, "--identity"); }},
    {"no-times", '\0', false, [](ParsedCommandLine& p, const std::string&) { p.options.keepTimes = false; }},
    {"help", 'h', false,
     [](ParsedCommandLine& p, const std::string&) { p.outcome = ParseOutcome::ShowHelp; }},
    {"version", '\0', false,
     [](ParsedCommandLine& p, const std::string&) {
       // Help beats version in either order: --help sets its outcome unconditionally, and
       // --version only replaces Run.
       if (p.outcome == ParseOutcome::Run) {
         p.outcome = ParseOutcome::ShowVersion;
       }
     }},
};

// Names must match in full, so an abbreviation such as "--verb" is unknown. The pointer refers to
// the static table and stays valid; nullptr means no such option.
const OptionDefinition* FindLong(std::string_view name) {
  for (const OptionDefinition& option : kOptions) {
    if (option.longName == name) {
      return &option;
    }
  }
  return nullptr;
}

const OptionDefinition* FindShort(char name) {
  for (const OptionDefinition& option : kOptions) {
    // Rows without a short form hold '\0'. The first test keeps a NUL character inside an argument
    // from matching one of them.
    if (option.shortName != '\0' && option.shortName == name) {
      return &option;
    }
  }
  return nullptr;
}

// Walks the arguments once, left to right.
class ArgumentCursor {
 public:
  // Keeps a reference, not a copy: the vector must outlive the cursor and stay unchanged, which
  // also keeps the references returned by Peek and Take valid after the cursor moves on.
  explicit ArgumentCursor(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  bool AtEnd() const { return index_ >= arguments_.size(); }
  // Neither Peek nor Take checks the index, so callers must have seen AtEnd() return false first.
  const std::string& Peek() const { return arguments_[index_]; }
  const std::string& Take() { return arguments_[index_++]; }
  // The value of an option given as a separate argument.
  const std::string& TakeValue(std::string_view option) {
    // Only the end of the arguments counts as a missing value. The next argument is taken whatever
    // it looks like, so "--user --tls" logs in as "--tls" and does not switch TLS on.
    if (AtEnd()) {
      throw UsageError(std::string(option) + " needs a value");
    }
    return Take();
  }

 private:
  const std::vector<std::string>& arguments_;
  size_t index_ = 0;
};

void ApplyLongOption(ParsedCommandLine& parsed, ArgumentCursor& cursor) {
  const std::string argument = cursor.Take();
  const size_t equals = argument.find('=');
  // The name lies between the two dashes and the first '='. In "--timeout=500" the '=' is at index
  // 9, so 9 - 2 = 7 characters from index 2 give "timeout". Later '=' signs belong to the value:
  // "--user=a=b" yields "a=b".
  const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  const OptionDefinition* option = FindLong(name);
  if (option == nullptr) {
    throw UsageError("unknown option '--" + name + "'");
  }
  // Without this check "--tls=no" would switch TLS on, since a flag's function ignores its value.
  if (!option->takesValue && equals != std::string::npos) {
    throw UsageError("--" + name + " takes no value");
  }
  std::string value;
  if (option->takesValue) {
    // The attached form wins even when nothing follows the '=': "--user=" passes an empty value on
    // to be refused and does not consume the next argument.
    value = equals != std::string::npos ? argument.substr(equals + 1) : cursor.TakeValue("--" + name);
  }
  option->apply(parsed, value);
}

// A cluster of short options such as "-v", "-vC dir" or "-uNAME".
void ApplyShortOptions(ParsedCommandLine& parsed, ArgumentCursor& cursor) {
  const std::string argument = cursor.Take();
  for (size_t i = 1; i < argument.size(); ++i) {
    const OptionDefinition* option = FindShort(argument[i]);
    if (option == nullptr) {
      throw UsageError(std::string("unknown option '-") + argument[i] + "'");
    }
    if (!option->takesValue) {
      option->apply(parsed, {});
      continue;
    }
    const std::string flag = std::string("-") + argument[i];
    // An option with a value ends the cluster, because the rest of the argument is that value.
    // "-uNAME" gives "NAME"; in "-vC dir" nothing follows the C, so the next argument is taken. An
    // '=' is not a separator here: "-u=bob" gives "=bob".
    option->apply(parsed, i + 1 < argument.size() ? argument.substr(i + 1) : cursor.TakeValue(flag));
    return;
  }
}

void ParseGlobalOptions(ParsedCommandLine& parsed, ArgumentCursor& cursor) {
  while (!cursor.AtEnd()) {
    const std::string& argument = cursor.Peek();
    // Tested before the "--" prefix below, which would otherwise match too and look up an option
    // with an empty name. The marker is consumed, so HOST is the next argument.
    if (argument == "--") {
      cursor.Take();
      return;
    }
    if (argument.rfind("--", 0) == 0) {
      ApplyLongOption(parsed, cursor);
    } else if (argument.size() > 1 && argument[0] == '-') {
      ApplyShortOptions(parsed, cursor);
    } else {
      // The first argument that is not an option is left in place for ParseCommandLine to take as
      // HOST. A lone "-" ends up here as well, as does an empty argument.
      return;
    }
  }
}

// Why SplitHostAndPort refused text that starts with "[", for the message.
std::string BracketFault(const std::string& text) {
  // The tests go from left to right through the text, so the first fault is the one named: "[::1"
  // is not closed, "[example]" holds no IPv6 address, and "[::1]x" falls through to the last
  // message.
  const size_t close = text.find(']');
  if (close == std::string::npos) {
    return "the '[' is not closed";
  }
  if (!TIdStack::IsIPv6Literal(text.substr(0, close + 1))) {
    return "brackets hold an IPv6 address only";
  }
  return "only ':PORT' may follow the ']'";
}

// True when the text named a port.
bool ParseHostAndPort(const std::string& text, CommandLine& options) {
  TIdHostAndPort split;
  if (!TIdStack::SplitHostAndPort(text, split)) {
    throw UsageError("HOST '" + text + "': " + BracketFault(text) +
                     " (an IPv6 address with a port: [::1]:2121)");
  }
  options.host = split.Host;
  if (options.host.empty()) {
    throw UsageError("HOST is empty");
  }
  for (const char c : options.host) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and a host name
    // with non-ASCII letters would be refused as a control character. The test also stops CR and
    // LF.
    if (static_cast<unsigned char>(c) <= ' ') {
      throw UsageError("HOST '" + options.host + "' holds a blank or a control character");
    }
  }
  // More than one ':' without brackets can only be an IPv6 address, whose last group is no port.
  if (options.host.find(':') != std::string::npos && !TIdStack::IsIPv6Literal(options.host)) {
    throw UsageError("HOST '" + options.host +
                     "' holds more than one ':' but is no IPv6 address (with a port: [::1]:2121)");
  }
  // Without a port in the text, options.port keeps its default. The result tells ApplySftp whether
  // it may put the SSH port there, so "host:21" with --sftp really uses 21.
  if (split.HasPort) {
    options.port = ParseBoundedInteger(split.Port, "PORT", 1, 65535);
  }
  return split.HasPort;
}

// The match is exact and case-sensitive: "LS" is unknown. The command has to be known before the
// rest is read, because it decides which options are accepted.
CommandKind ParseCommandWord(const std::string& word) {
  static const std::pair<std::string_view, CommandKind> kWords[] = {
      {"ls", CommandKind::List},     {"nlst", CommandKind::NameList}, {"get", CommandKind::Get},
      {"put", CommandKind::Put},     {"mkdir", CommandKind::MakeDir}, {"rmdir", CommandKind::RemoveDir},
      {"rm", CommandKind::Remove},   {"size", CommandKind::Size},     {"pwd", CommandKind::PrintDir},
      {"quote", CommandKind::Quote},
  };
  for (const auto& [name, kind] : kWords) {
    if (name == word) {
      return kind;
    }
  }
  throw UsageError("unknown command '" + word + "'");
}

void ApplyCommandOption(const std::string& option, CommandLine& options) {
  // Acceptance depends on the command, so --append after get is refused just like an unknown
  // option. The argument is compared as a whole: clusters and "=value" forms, which work before
  // HOST, are not understood here.
  const bool isGet = options.command == CommandKind::Get;
  const bool isTransfer = isGet || options.command == CommandKind::Put;
  if (isTransfer && (option == "-r" || option == "--recursive")) {
    options.recursive = true;
  } else if (isGet && option == "--force") {
    options.force = true;
  } else if (isGet && option == "--resume") {
    options.resume = true;
  } else if (options.command == CommandKind::Put && option == "--append") {
    options.append = true;
  } else if (options.command == CommandKind::List && (option == "-a" || option == "--all")) {
    options.allEntries = true;
  } else {
    throw UsageError("this command has no option '" + option + "'");
  }
}

void ParseCommandArguments(ArgumentCursor& cursor, CommandLine& options) {
  if (options.command == CommandKind::Quote) {
    // A raw command is taken as written: its words are joined with single blanks.
    std::string line;
    // No argument is treated as an option here, so words starting with '-' and even "--" reach the
    // server. The words SITE, CHMOD, 644 and f become the single operand "SITE CHMOD 644 f".
    while (!cursor.AtEnd()) {
      line += (line.empty() ? "" : " ") + cursor.Take();
    }
    // An empty line is not stored, so that CheckOperandCount reports a missing operand instead of
    // an empty command being sent.
    if (!line.empty()) {
      options.arguments.push_back(line);
    }
    return;
  }
  bool optionsEnded = false;
  while (!cursor.AtEnd()) {
    // Options and operands may be mixed, so "get -r pub" and "get pub -r" mean the same. After
    // "--" everything is an operand, which is how "rm -- -old" names a file starting with a dash.
    // A lone "-" is an operand too, as get uses it for standard output.
    const std::string& argument = cursor.Take();
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      ApplyCommandOption(argument, options);
    } else {
      options.arguments.push_back(argument);
    }
  }
}

// The smallest and largest number of operands a command accepts, both inclusive.
struct Arity {
  size_t min;
  size_t max;
};

Arity OperandCount(CommandKind command) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when a CommandKind is added. The return after the switch is reached only by a value without a
  // case.
  switch (command) {
    case CommandKind::List:
    case CommandKind::NameList:
      return {0, 1};
    case CommandKind::Get:
    case CommandKind::Put:
      return {1, 2};
    case CommandKind::MakeDir:
    case CommandKind::RemoveDir:
    case CommandKind::Remove:
    case CommandKind::Size:
    case CommandKind::Quote:
      return {1, 1};
    case CommandKind::PrintDir:
      return {0, 0};
  }
  return {0, 0};
}

void CheckOperandCount(const CommandLine& options) {
  const Arity arity = OperandCount(options.command);
  const size_t count = options.arguments.size();
  if (count < arity.min) {
    throw UsageError("missing operand for the command");
  }
  if (count > arity.max) {
    // With count above max, index max is the first surplus operand and always exists: "put a b c"
    // has max 2 and names arguments[2], "c".
    throw UsageError("too many operands: '" + options.arguments[arity.max] + "' is one too many");
  }
}

// The part after the last '/'; for a directory (-r), "pub/photos/" names "photos".
std::string LastPathElement(std::string path, bool directory) {
  // Keeps at least one character, so "/" stays "/" and then yields an empty name, which
  // CompleteTransferNames refuses. Without -r a trailing slash is kept, and "pub/photos/" yields
  // an empty name as well.
  while (directory && path.size() > 1 && path.ends_with('/')) {
    path.pop_back();
  }
  // Without a '/' rfind returns npos, and npos + 1 wraps to 0, so the whole text is the name.
  return path.substr(path.rfind('/') + 1);
}

// get and put always end up with both names, the one not given derived from the other.
void CompleteTransferNames(CommandLine& options) {
  if (options.command != CommandKind::Get && options.command != CommandKind::Put) {
    return;
  }
  // CheckOperandCount has already run, so a transfer has one or two operands here and front()
  // below is valid.
  if (options.arguments.size() == 2) {
    return;
  }
  const std::string derived = LastPathElement(options.arguments.front(), options.recursive);
  // "." and ".." are directories and an empty name is nothing at all, so none of them can serve as
  // the other side's name. For example, "get -r /" needs LOCAL_DIR spelled out.
  if (derived.empty() || derived == "." || derived == "..") {
    throw UsageError("'" + options.arguments.front() + "' names no file; give the other name too");
  }
  options.arguments.push_back(derived);
}

// What goes to the server travels on one command line: a CR or LF would start a second command.
void CheckSendable(const std::string& text, std::string_view what) {
  if (text.find_first_of("\r\n") != std::string::npos) {
    throw UsageError(std::string(what) + " may not hold a line break");
  }
}

void CheckNamesSendable(const CommandLine& options) {
  CheckSendable(options.user, "the user name");
  CheckSendable(options.remoteDir, "the directory of --cwd");
  for (size_t i = 0; i < options.arguments.size(); ++i) {
    // Local names may hold line breaks, since they are not sent. Because names are completed
    // first, a put without REMOTE is still covered: its derived remote name is at index 1 and is
    // checked like a typed one.
    const bool isLocal =
        (options.command == CommandKind::Get && i == 1) || (options.command == CommandKind::Put && i == 0);
    if (!isLocal) {
      CheckSendable(options.arguments[i], "a remote name");
    }
  }
}

std::string LocalUserName() {
  // The account database comes before the environment, so a changed USER has no effect while the
  // user id has an entry. getpwuid returns storage that a later call may overwrite; returning
  // std::string copies the name out in time.
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr) {
    return entry->pw_name;
  }
  const char* name = std::getenv("USER");
  return name != nullptr && *name != '\0' ? name : "root";
}

// What FTP alone has cannot be asked of SFTP, and the defaults become those of ssh.
void ApplySftp(CommandLine& options, bool portGiven, bool userGiven) {
  if (!options.sftp) {
    if (!options.identity.empty()) {
      throw UsageError("--identity applies to --sftp only");
    }
    return;
  }
  // Pairs what was given with its name for the message. With several conflicts the first in this
  // list is reported: --tls before quote, for instance.
  const std::pair<bool, std::string_view> ftpOnly[] = {{options.tls, "--tls"},
                                                       {options.active, "--active"},
                                                       {options.ascii, "--ascii"},
                                                       {!options.caFile.empty(), "--cacert"},
                                                       {options.command == CommandKind::Quote, "quote"}};
  for (const auto& [given, name] : ftpOnly) {
    if (given) {
      throw UsageError(std::string(name) + " is FTP only and cannot be used with --sftp");
    }
  }
  // Only checked, not rewritten: the SSH fingerprint stays as typed, while NormalizeTlsPin stores
  // its own form of a TLS one.
  if (!options.pin.empty() && !TIdSSHKnownHosts::IsFingerprint(options.pin)) {
    throw UsageError("--pin: '" + options.pin +
                     "' is not a host key fingerprint (SHA256: and 43 base64 characters)");
  }
  if (!portGiven) {
    options.port = 22;
  }
  if (!userGiven) {
    options.user = LocalUserName();
  }
}

void NormalizeTlsPin(CommandLine& options) {
  // An SSH pin must not get here, since it is not written in hexadecimal and would be refused.
  // Whether --tls was given is left to CheckCombinations, so a malformed pin without --tls is
  // reported as malformed first.
  if (options.sftp || options.pin.empty()) {
    return;
  }
  const std::optional<std::string> pin = TIdTLSContext::NormalizeFingerprint(options.pin);
  if (!pin) {
    throw UsageError("--pin: '" + options.pin +
                     "' is not a SHA-256 fingerprint (64 hexadecimal digits, colons optional)");
  }
  options.pin = *pin;
}

void CheckCombinations(const CommandLine& options) {
  // SFTP is left out because ApplySftp has already refused --cacert there and accepts --pin in its
  // SSH form. When both options are given without --tls, the message names --pin.
  if (!options.sftp && !options.tls && (!options.caFile.empty() || !options.pin.empty())) {
    throw UsageError(std::string(options.pin.empty() ? "--cacert" : "--pin") + " applies to --tls only");
  }
  if (options.force && options.resume) {
    throw UsageError("--force and --resume exclude each other");
  }
  // Index 1 exists because only get accepts --resume and CompleteTransferNames has supplied the
  // local name.
  if (options.resume && options.arguments[1] == "-") {
    throw UsageError("--resume needs a local file, not standard output");
  }
  if (options.recursive && options.append) {
    throw UsageError("--append cannot be used with -r");
  }
  // The index has meaning only for get (local name second) and put (local name first). It is used
  // only with recursive, which no other command can set, so commands without operands never reach
  // the lookup.
  const size_t localIndex = options.command == CommandKind::Get ? 1 : 0;
  if (options.recursive && options.arguments[localIndex] == "-") {
    throw UsageError("-r needs a local folder, not standard output or input");
  }
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  ArgumentCursor cursor(arguments);
  ParseGlobalOptions(parsed, cursor);
  // Help and version need neither HOST nor COMMAND, and whatever follows the options is not looked
  // at. The options themselves have all been parsed by now, so "--help --bogus" is still a usage
  // error.
  if (parsed.outcome != ParseOutcome::Run) {
    return parsed;
  }
  CommandLine& options = parsed.options;
  if (cursor.AtEnd()) {
    throw UsageError("missing HOST");
  }
  const bool portGiven = ParseHostAndPort(cursor.Take(), options);
  if (cursor.AtEnd()) {
    throw UsageError("missing COMMAND after the host");
  }
  options.command = ParseCommandWord(cursor.Take());
  ParseCommandArguments(cursor, options);
  // The order from here on is needed: the count makes the operand access in CompleteTransferNames
  // valid, completion supplies the names that CheckNamesSendable and CheckCombinations look at,
  // and the command must be set for all of them.
  CheckOperandCount(options);
  CompleteTransferNames(options);
  CheckNamesSendable(options);
  ApplySftp(options, portGiven, parsed.userGiven);
  NormalizeTlsPin(options);
  CheckCombinations(options);
  return parsed;
}

const char* VersionText() {
  return "quorvel-ftp 4.0\n";
}

// A raw string, printed exactly as laid out; a closing parenthesis directly followed by a double
// quote would end it early. The defaults and option names in it are plain text, so a change to the
// options, defaults or commands has to be repeated here by hand.
const char* HelpText() {
  return R"(Usage: quorvel-ftp [OPTIONS] HOST[:PORT] COMMAND [ARG...]
Runs one FTP command against HOST (PORT 21 unless given). HOST is a name, a dotted IPv4
address, or an IPv6 address in brackets, with or without a port: [::1]:2121 or [::1]. A bare
IPv6 address (::1) is taken whole and takes no port. Over IPv6 the data connections use EPSV
and EPRT instead of PASV and PORT.

Options (before HOST):
  -u, --user NAME          login name (default: anonymous)
      --password-file FILE the password is the first line of FILE
      --active             active mode (PORT); the default is passive
      --ascii              transfer type A; the default is binary
  -C, --cwd DIR            change to DIR before the command
  -v, --verbose            print every status text of the client to standard error
      --trace              print the control connection's traffic to standard error
                           (never the password)
      --progress, --no-progress
                           a progress line on standard error (percent when the size is
                           known, bytes so far, average speed; with -r also the files
                           done of the files found); default: on when standard error
                           is a terminal
      --buffer BYTES       receive and send block size (default 32768)
      --connect-timeout MS connect limit of the control and the passive data
                           connection (default 120000)
      --timeout MS         longest silence of the server: no reply, no data, or none
                           of an upload taken (default 120000; 0: no limit); a slow
                           transfer that keeps moving never reaches it
      --retries N          a get or put (also -r) that the connection breaks (closed,
                           reset, or silent past --timeout) is tried again up to N
                           times, 3 s apart, each after logging in again, going on
                           from what arrived (default 0: not tried again); each
                           retry is named on standard error
      --tls                FTP over TLS (explicit, AUTH TLS), required: the log-in and
                           every listing and file are encrypted, or nothing is sent
      --cacert FILE        trust the authorities in FILE (PEM) for --tls instead of
                           the system's
      --pin SHA256         accept for --tls the certificate with this SHA-256
                           fingerprint (hexadecimal, colons optional) and no other,
                           such as a server's self-signed one
      --sftp               SFTP over SSH instead of FTP: PORT 22 unless given, the user
                           by default the local one (as ssh); the host key must be in
                           ~/.ssh/known_hosts or ~/.config/Quorvel/known_hosts (hashed
                           entries too) or be pinned; keys from the agent
                           (SSH_AUTH_SOCK) and ~/.ssh/id_ed25519, id_ecdsa, id_rsa are
                           tried before the password. quote, --tls, --active, --ascii
                           and --cacert are FTP only
      --identity FILE      --sftp: try this private key first
      --pin SHA256:BASE64  --sftp: accept the host key with this fingerprint (as ssh
                           shows it) and no other, without known_hosts
      --no-times           get and put leave each file the time it gets on arrival;
                           without it a download gets the server's time of the file
                           (to the second where the server tells it: MLST, MDTM,
                           SFTP), and an upload gets the local file's time where the
                           server can set it (MFMT, SFTP) and keeps the server's
                           own elsewhere; --append leaves the time alone; -v names
                           a time that could not be kept
  -h, --help               show this help and exit
      --version            show the version and exit
  --                       ends the options

Commands:
  ls [PATH]                LIST; the lines to standard output as received
       -a, --all           also the entries whose names begin with "." (LIST -a;
                           a server that refuses it or answers it with nothing is
                           asked plainly)
  nlst [PATH]              NLST
  get REMOTE [LOCAL]       download; LOCAL defaults to the last path element of REMOTE;
                           "-" is standard output
       --force             replace an existing local file
       --resume            continue an existing local file from its size
  get -r REMOTE_DIR [LOCAL_DIR]
                           download the directory with all it holds into LOCAL_DIR
                           (made when missing, merged into when it exists; default:
                           the last path element of REMOTE_DIR); an existing local
                           file is refused and named unless --force or --resume;
                           each file that fails is named with its reason, and the
                           rest still arrives
  put LOCAL [REMOTE]       upload; REMOTE defaults to the file-name part of LOCAL
       --append            append to the remote file
  put -r LOCAL_DIR [REMOTE_DIR]
                           upload the folder with all it holds into REMOTE_DIR (made
                           when missing, used as it is when it exists; default: the
                           folder's name); remote files of the same name are replaced
  mkdir DIR | rmdir DIR | rm FILE | size FILE | pwd
  quote LINE               send LINE as one raw command and print the reply

Password: from --password-file, else from the environment variable QUORVEL_PASSWORD, else
(for a named user, when standard input is a terminal) from a prompt. Never from the command line.

Exit status: 0 success; 1 the server refused, or aborted a transfer (426, 450); 2 usage
error or an argument refused before sending; 3 connection or network failure, a limit
reached, or a TLS failure (a refused certificate with its reason and fingerprint), or a
refused SSH host key (with its type and fingerprint); 4 local
file error (including a failed write to standard output). get -r and put -r: 0 when every
file arrived; otherwise 3 when a connection failed, else 4 when a local file could not be
read or written, else 1.
)";
}
