/*
 * Keeps a process-wide count of stack users and a per-thread last error, turns system errno values
 * and resolver failures into the socket layer's codes, and parses and resolves host text. The two
 * tables feed the error side: CheckSocketResult translates errno through the first, stores the
 * code and then throws or tolerates it, while the second supplies a code's text. On the address
 * side, the literal checks run before the resolver, so text that is already an address causes no
 * lookup. The mutex guards only the count; the tables are constant once built, and the last error
 * needs no lock because each thread has its own.
 */
#include "IdStack.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <unordered_map>

#include "IdException.h"
#include "IdText.h"

namespace {

// A function-local static is built on first use, thread-safely, so the lock is ready even for a
// caller that runs during static initialization.
std::mutex& StackLock() {
  static std::mutex lock;
  return lock;
}
int stackUsers = 0;
// A successful call does not reset it, so the value means something only after a failure on the
// same thread.
thread_local int lastSocketError = 0;

// Several errno values may share a code: ESHUTDOWN and EPIPE both give 10058. The mapping
// therefore cannot be reversed. EWOULDBLOCK needs no entry because on Linux it equals EAGAIN.
const std::unordered_map<int, int>& ErrnoCodes() {
  static const std::unordered_map<int, int> codes = {
      {EINTR, 10004},         {EBADF, 10009},        {EACCES, 10013},          {EFAULT, 10014},
      {EINVAL, 10022},        {EMFILE, 10024},       {EAGAIN, 10035},          {EINPROGRESS, 10036},
      {EALREADY, 10037},      {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},
      {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
      {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ENETUNREACH, 10051},     {ENETRESET, 10052},
      {ECONNABORTED, 10053},  {ECONNRESET, 10054},   {ENOBUFS, 10055},         {EISCONN, 10056},
      {ENOTCONN, 10057},      {ESHUTDOWN, 10058},    {EPIPE, 10058},           {ETOOMANYREFS, 10059},
      {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},
      {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},
  };
  return codes;
}

const std::unordered_map<int, const char*>& CodeTexts() {
  static const std::unordered_map<int, const char*> texts = {
      {10004, "Interrupted system call."},
      {10009, "Bad file number."},
      {10013, "Access denied."},
      {10014, "Bad address."},
      {10022, "Invalid argument."},
      {10024, "Too many open files."},
      {10035, "Operation would block. "},
      {10036, "Operation now in progress."},
      {10037, "Operation already in progress."},
      {10038, "Socket operation on non-socket."},
      {10039, "Destination address required."},
      {10040, "Message too long."},
      {10041, "Protocol wrong type for socket."},
      {10042, "Bad protocol option."},
      {10043, "Protocol not supported."},
      {10044, "Socket type not supported."},
      {10045, "Operation not supported on socket."},
      {10046, "Protocol family not supported."},
      {10047, "Address family not supported by protocol family."},
      {10048, "Address already in use."},
      {10049, "Cannot assign requested address."},
      {10050, "Network is down."},
      {10051, "Network is unreachable."},
      {10052, "Net dropped connection or reset."},
      {10053, "Software caused connection abort."},
      {10054, "Connection reset by peer."},
      {10055, "No buffer space available."},
      {10056, "Socket is already connected."},
      {10057, "Socket is not connected."},
      {10058, "Cannot send or receive after socket is closed."},
      {10059, "Too many references, cannot splice."},
      {10060, "Connection timed out."},
      {10061, "Connection refused."},
      {10062, "Too many levels of symbolic links."},
      {10063, "File name too long."},
      {10064, "Host is down."},
      {10065, "No route to host."},
      {10066, "Directory not empty"},
      {11001, "Host not found."},
  };
  return texts;
}

// For EAI_SYSTEM the real cause is in errno, so this has to run right after getaddrinfo, before
// another call can overwrite it. Resolver results without a case of their own, such as EAI_NONAME,
// count as host not found.
int ResolverCode(int gaiError) {
  switch (gaiError) {
    case EAI_AGAIN:
      return IdSocketCode::TryAgain;
    case EAI_FAIL:
      return IdSocketCode::NoRecovery;
    case EAI_SYSTEM:
      return TIdStack::TranslateErrno(errno);
    default:
      return IdSocketCode::HostNotFound;
  }
}

}  // namespace

void TIdStack::AddUser() {
  std::lock_guard<std::mutex> guard(StackLock());
  ++stackUsers;
}

void TIdStack::RemoveUser() {
  std::lock_guard<std::mutex> guard(StackLock());
  // The count stops at zero, so a surplus call cannot make it negative and hide a later AddUser
  // from Exists.
  if (stackUsers > 0) {
    --stackUsers;
  }
}

bool TIdStack::Exists() {
  std::lock_guard<std::mutex> guard(StackLock());
  return stackUsers > 0;
}

int TIdStack::LastSocketError() {
  return lastSocketError;
}

void TIdStack::SetLastSocketError(int code) {
  lastSocketError = code;
}

int TIdStack::TranslateErrno(int errnoValue) {
  const auto& codes = ErrnoCodes();
  const auto found = codes.find(errnoValue);
  // An errno without an entry passes through: ENOENT stays 2, for which SocketErrorText then gives
  // an empty string.
  return found == codes.end() ? errnoValue : found->second;
}

std::string TIdStack::SocketErrorText(int code) {
  const auto& texts = CodeTexts();
  const auto found = texts.find(code);
  return found == texts.end() ? std::string() : std::string(found->second);
}

bool TIdStack::IsDottedQuad(const std::string& text) {
  int fields = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const size_t end = dot == std::string::npos ? text.size() : dot;
    // The empty-field test comes first, so text[start] is read only inside the text; it also
    // rejects "1..2.3" and a trailing dot. Three digits at most keep the value under 1000, so the
    // int cannot overflow.
    if (end == start || end - start > 3 || text[start] < '0' || text[start] > '9') {
      return false;  // from_chars alone would take a sign
    }
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
    // from_chars stops at the first non-digit without an error, so "1a" is caught only by
    // comparing the end pointer.
    if (ec != std::errc() || ptr != text.data() + end || value > 255) {
      return false;
    }
    ++fields;
    if (dot == std::string::npos) {
      break;
    }
    start = dot + 1;
  }
  return fields == 4;
}

bool TIdStack::IsIPv6Literal(const std::string& text) {
  std::string address = text;
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  if (address.find(':') == std::string::npos) {
    return false;  // the resolver would take a plain number as an address too
  }
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  // AI_NUMERICHOST limits getaddrinfo to parsing the text, so no name lookup happens here.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0) {
    return false;
  }
  freeaddrinfo(found);
  return true;
}

bool TIdStack::IsAddressLiteral(const std::string& text) {
  return IsDottedQuad(text) || IsIPv6Literal(text);
}

std::string TIdStack::WithoutBrackets(const std::string& host) {
  // Brackets come off only around a valid IPv6 literal; "[abc]" is returned unchanged.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']' && IsIPv6Literal(host)) {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// Looks only for a colon and does not validate, so it suits text already known to be an address.
TIdIPVersion TIdStack::AddressVersion(const std::string& address) {
  return address.find(':') == std::string::npos ? TIdIPVersion::Id_IPv4 : TIdIPVersion::Id_IPv6;
}

// For "[::1]:80" the closing bracket is at index 4, so Host is "::1", rest is ":80" and Port is
// "80". When this returns false, Host may already be filled in.
bool TIdStack::SplitHostAndPort(const std::string& text, TIdHostAndPort& result) {
  result = TIdHostAndPort{};
  std::string rest;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || !IsIPv6Literal(text.substr(0, close + 1))) {
      return false;
    }
    result.Host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      return false;
    }
  } else if (std::count(text.begin(), text.end(), ':') > 1) {
    result.Host = text;  // a bare IPv6 literal: its last group is no port
  } else {
    const size_t colon = text.find(':');
    result.Host = text.substr(0, colon);
    rest = colon == std::string::npos ? std::string() : text.substr(colon);
  }
  // The colon is kept in rest up to here, so "host:" gives HasPort with an empty Port, while
  // "host" gives no port at all.
  if (!rest.empty()) {
    result.HasPort = true;
    result.Port = rest.substr(1);
  }
  return true;
}

namespace {

std::string AddressText(const sockaddr* address, socklen_t length) {
  char text[NI_MAXHOST] = {};
  // Numeric text keeps an IPv6 address's zone ("fe80::1%eth0"), which a link-local peer needs.
  if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
    return std::string();
  }
  return text;
}

}  // namespace

std::vector<std::string> TIdStack::LookUpHostAddresses(const std::string& host) {
  const std::string name = WithoutBrackets(host);
  if (EqualsIgnoringCase(name, "localhost")) {
    // The loopback name is never asked of the resolver, which might send it off the machine.
    return {"127.0.0.1", "::1"};
  }
  if (IsAddressLiteral(name)) {
    return {name};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver would list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    const int code = result != 0 ? ResolverCode(result) : IdSocketCode::HostNotFound;
    SetLastSocketError(code);
    throw EIdSocketError(code);
  }
  std::string firstIPv4;
  std::vector<std::string> ipv6;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    const std::string text = AddressText(entry->ai_addr, entry->ai_addrlen);
    if (text.empty()) {
      continue;
    }
    // Later IPv4 addresses are dropped and repeated IPv6 ones skipped: an answer of v6a, v4a, v4b,
    // v6a ends as v4a, v6a.
    if (entry->ai_family == AF_INET && firstIPv4.empty()) {
      firstIPv4 = text;
    } else if (entry->ai_family == AF_INET6 && std::find(ipv6.begin(), ipv6.end(), text) == ipv6.end()) {
      ipv6.push_back(text);
    }
  }
  // The texts are already copied, so the list can go before the throw below.
  freeaddrinfo(found);
  if (!firstIPv4.empty()) {
    ipv6.insert(ipv6.begin(), firstIPv4);
  }
  if (ipv6.empty()) {
    SetLastSocketError(IdSocketCode::HostNotFound);
    throw EIdSocketError(IdSocketCode::HostNotFound);
  }
  return ipv6;
}

std::string TIdStack::LookUpHostAddress(const std::string& host) {
  // front() is valid because LookUpHostAddresses either throws or returns at least one address.
  return LookUpHostAddresses(host).front();
}

bool TIdStack::CheckSocketResult(int result, std::initializer_list<int> tolerated) {
  if (result != -1) {
    return false;
  }
  // errno is read before anything else, so call this directly after the failing socket call. The
  // tolerated list holds translated codes such as 10004, not errno values, and a tolerated failure
  // is still stored as the last error.
  const int code = TranslateErrno(errno);
  SetLastSocketError(code);
  for (const int allowed : tolerated) {
    if (allowed == code) {
      return true;
    }
  }
  throw EIdSocketError(code);
}

// Throws the given code without reading errno or storing the code itself, unlike
// CheckSocketResult.
void TIdStack::RaiseSocketFailure(int code) {
  throw EIdSocketError(code);
}
