#pragma once
// The process-wide socket stack: name resolution, the socket layer's error codes and their texts.
// It lives while any engine component exists (the first one's construction creates it, the last one's
// destruction frees it); on Linux there is nothing to load, so it only keeps the count and the
// last socket error.

#include <initializer_list>
#include <string>
#include <vector>

enum class TIdIPVersion { Id_IPv4, Id_IPv6 };

// A host as a user writes it, split from the port that may follow it.
struct TIdHostAndPort {
  std::string Host;  // an IPv6 literal without its brackets
  bool HasPort = false;
  std::string Port;  // the text after the ":", not yet checked
};

class TIdStack {
 public:
  // Counts the components that use the stack; guarded by a process-wide lock.
  static void AddUser();
  static void RemoveUser();
  static bool Exists();

  // The code of the last failed socket call as the socket layer numbers it. Kept per thread, so that
  // the connect thread's failure never overwrites the UI thread's.
  static int LastSocketError();
  static void SetLastSocketError(int code);

  // The socket layer's code for a system errno value (unknown values keep their number).
  static int TranslateErrno(int errnoValue);
  // The fixed English text of a code; empty for codes without one.
  static std::string SocketErrorText(int code);

  // Four fields split by ".", each a decimal number from 0 to 255.
  static bool IsDottedQuad(const std::string& text);
  // An IPv6 address in text, optionally in brackets and with a "%zone" after it ("::1", "[fe80::1%eth0]").
  static bool IsIPv6Literal(const std::string& text);
  // A dotted quad or an IPv6 literal: an address that needs no resolver.
  static bool IsAddressLiteral(const std::string& text);
  // An IPv6 literal without its brackets; any other text as it is.
  static std::string WithoutBrackets(const std::string& host);
  // The family of an address in text: IPv6 when it holds a colon.
  static TIdIPVersion AddressVersion(const std::string& address);
  // "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 literal (whose colons are no port). False
  // for a bracket left open, brackets around anything but an IPv6 literal, or text after the "]" that is
  // not ":port".
  static bool SplitHostAndPort(const std::string& text, TIdHostAndPort& result);

  // The addresses a connect to host tries in turn. The first is the one LookUpHostAddress gives; the
  // others are the name's IPv6 addresses, tried when the first cannot be reached. "localhost" in any
  // letter case is 127.0.0.1 and then ::1, a literal is itself alone, anything else goes to the resolver.
  // Raises EIdSocketError with the resolver's code.
  static std::vector<std::string> LookUpHostAddresses(const std::string& host);
  // The first IPv4 address of host, or its first IPv6 address when it has no IPv4 one.
  static std::string LookUpHostAddress(const std::string& host);

  // -1 stores the current errno as LastSocketError; a tolerated code then gives true, any other code
  // raises EIdSocketError. Any other result gives false.
  static bool CheckSocketResult(int result, std::initializer_list<int> tolerated = {});
  [[noreturn]] static void RaiseSocketFailure(int code);
};

// The socket layer's codes that the engine checks by number.
namespace IdSocketCode {
inline constexpr int Interrupted = 10004;
inline constexpr int BadFileNumber = 10009;
inline constexpr int WouldBlock = 10035;
inline constexpr int NotSocket = 10038;
inline constexpr int AddressInUse = 10048;
inline constexpr int ConnectionAborted = 10053;
inline constexpr int ConnectionReset = 10054;
inline constexpr int Shutdown = 10058;
inline constexpr int TimedOut = 10060;
inline constexpr int ConnectionRefused = 10061;
inline constexpr int HostNotFound = 11001;
inline constexpr int TryAgain = 11002;
inline constexpr int NoRecovery = 11003;
}  // namespace IdSocketCode
