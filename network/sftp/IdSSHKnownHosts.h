#pragma once
// The server's host key checked the way OpenSSH checks it: against known_hosts files in OpenSSH's
// format (hashed host names included), or against one pinned fingerprint instead of any file. An
// unknown key and a changed key are both refused; the refusal names the key's type and fingerprint.

#include <libssh/libssh.h>

#include <string>
#include <vector>

struct TIdHostKey {
  std::string Type;         // "ssh-ed25519"
  std::string Fingerprint;  // "SHA256:" + base64 without padding
};

class TIdSSHKnownHosts {
 public:
  // The files a check reads, in order.
  std::vector<std::string> Files = DefaultFiles();
  // When set, exactly the key with this fingerprint is accepted, and the files are not read.
  std::string PinnedFingerprint;

  // ~/.ssh/known_hosts, then the program's own ~/.config/Quorvel/known_hosts.
  static std::vector<std::string> DefaultFiles();
  static std::string OwnFile();
  // "SHA256:" and 43 characters of base64 (the 32 bytes of the hash, unpadded).
  static bool IsFingerprint(const std::string& text);

  // Before the key exchange: the files, so that libssh prefers the key types already known.
  void PrepareSession(ssh_session session) const;
  // After the key exchange: accepts the key or raises EIdSSHHostKeyRefused.
  void Check(ssh_session session) const;
  static TIdHostKey ServerKey(ssh_session session);
  // Appends the server's key for the host connected to, as a line of file (created with its folder).
  static void Remember(ssh_session session, const std::string& file);
};
