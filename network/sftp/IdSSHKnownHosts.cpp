/*
 * Decides whether a server's host key is accepted, and can append that key to a known_hosts file.
 * PrepareSession belongs before the key exchange, because the files it names influence which key
 * type libssh negotiates; Check needs the key that the exchange delivered. A pinned fingerprint
 * replaces the files in both. Otherwise Check has libssh judge one file at a time, and the first
 * that accepts the key settles it.
 */
#include "IdSSHKnownHosts.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "IdException.h"
#include "IdSSHException.h"
#include "ScopeExit.h"

namespace {

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

enum class FileVerdict { Accepted, Changed, Unknown };

FileVerdict CheckAgainstFile(ssh_session session, const std::string& file) {
  // Both the user's and the global file name point at this one file: libssh then reads it alone.
  ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, file.c_str());
  ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, file.c_str());
  switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
      return FileVerdict::Accepted;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      // Known with a key of another type is no better than a changed key: OpenSSH warns there too.
      return FileVerdict::Changed;
    // A host not listed, a file that does not exist and an error inside libssh all end here: none
    // of them accepts the key.
    default:
      return FileVerdict::Unknown;
  }
}

}  // namespace

std::vector<std::string> TIdSSHKnownHosts::DefaultFiles() {
  return {HomeDirectory() + "/.ssh/known_hosts", OwnFile()};
}

std::string TIdSSHKnownHosts::OwnFile() {
  return HomeDirectory() + "/.config/Quorvel/known_hosts";
}

bool TIdSSHKnownHosts::IsFingerprint(const std::string& text) {
  static const std::string kPrefix = "SHA256:";
  // The 43 follows from the hash: 256 bits at 6 per character fill 42 characters and leave 4 bits
  // for one more. With the 7 of the prefix the text is 50 long, and a trailing '=' is refused.
  if (text.size() != kPrefix.size() + 43 || text.compare(0, kPrefix.size(), kPrefix) != 0) {
    return false;
  }
  for (size_t i = kPrefix.size(); i < text.size(); ++i) {
    const char c = text[i];
    const bool base64 =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!base64) {
      return false;
    }
  }
  return true;
}

void TIdSSHKnownHosts::PrepareSession(ssh_session session) const {
  if (!PinnedFingerprint.empty() || Files.empty()) {
    return;
  }
  ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, Files.front().c_str());
  // libssh takes two names: a single file fills both, and in a list of three the middle one has no
  // influence here, though Check still reads it.
  ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, Files.back().c_str());
}

TIdHostKey TIdSSHKnownHosts::ServerKey(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) {
    throw EIdSSHError("The server showed no host key.");
  }
  const ScopeExit freeKey([&key] { ssh_key_free(key); });
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) {
    throw EIdSSHError("Cannot hash the server's host key.");
  }
  const ScopeExit freeHash([&hash] { ssh_clean_pubkey_hash(&hash); });
  char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  if (fingerprint == nullptr) {
    throw EIdSSHError("Cannot hash the server's host key.");
  }
  const ScopeExit freeFingerprint([fingerprint] { ssh_string_free_char(fingerprint); });
  const char* type = ssh_key_type_to_char(ssh_key_type(key));
  // The result copies both strings before the guards free the fingerprint, the hash and the key,
  // in that order.
  return {type != nullptr ? type : "unknown", fingerprint};
}

void TIdSSHKnownHosts::Check(ssh_session session) const {
  const TIdHostKey key = ServerKey(session);
  if (!PinnedFingerprint.empty()) {
    if (key.Fingerprint != PinnedFingerprint) {
      throw EIdSSHHostKeyRefused(TIdHostKeyProblem::Pinned, key.Type, key.Fingerprint);
    }
    return;
  }
  bool changed = false;
  // A changed key in one file does not end the search, as a later file may hold the current key.
  // Only when none accepts it does Changed outrank Unknown: verdicts of Changed, then Unknown, are
  // reported as Changed.
  for (const std::string& file : Files) {
    const FileVerdict verdict = CheckAgainstFile(session, file);
    if (verdict == FileVerdict::Accepted) {
      return;
    }
    changed = changed || verdict == FileVerdict::Changed;
  }
  throw EIdSSHHostKeyRefused(changed ? TIdHostKeyProblem::Changed : TIdHostKeyProblem::Unknown, key.Type,
                             key.Fingerprint);
}

void TIdSSHKnownHosts::Remember(ssh_session session, const std::string& file) {
  char* entry = nullptr;
  if (ssh_session_export_known_hosts_entry(session, &entry) != SSH_OK || entry == nullptr) {
    throw EIdSSHError("Cannot describe the server's host key.");
  }
  const ScopeExit freeEntry([entry] { ssh_string_free_char(entry); });
  std::string line = entry;
  if (line.empty() || line.back() != '\n') {
    line += '\n';
  }
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  // True only when the folder was created just now, so an existing folder keeps its permissions. A
  // failure here surfaces in the open below.
  if (!folder.empty() && std::filesystem::create_directories(folder, ignored)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
  }
  // The mode applies only to a newly created file, and O_APPEND keeps the entries already there.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw EFCreateError(file, std::system_category().message(errno));
  }
  const ScopeExit closeFile([fd] { ::close(fd); });
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw EWriteError(std::system_category().message(errno));
  }
}
