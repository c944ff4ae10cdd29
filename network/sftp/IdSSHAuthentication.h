#pragma once
// The log-in on an SSH connection whose host key has been accepted: public keys from the agent, then
// from the key files, then the password (as a password, or answered to the server's one prompt).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "IdSSHSession.h"

struct TIdSSHCredentials {
  std::string User;
  std::string Password;  // empty: no password is tried
  // The agent's socket (SSH_AUTH_SOCK); empty: no agent.
  std::string AgentSocket;
  // Private key files, tried in order; a file that does not exist is passed over.
  std::vector<std::string> KeyFiles;
  // Asks for the passphrase of a key file; none when no prompt is possible (the key is then passed
  // over).
  std::function<std::optional<std::string>(const std::string& keyFile)> AskPassphrase;

  // ~/.ssh/id_ed25519, id_ecdsa and id_rsa.
  static std::vector<std::string> DefaultKeyFiles();
};

// Raises EIdSSHAuthenticationFailed when the server accepted none of them.
void AuthenticateSSH(TIdSSHSession& session, const TIdSSHCredentials& credentials);
