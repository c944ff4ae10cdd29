/*
 * Logs a user in on a connected SSH session by trying one method after another until the server
 * accepts one. AuthenticateSSH first sends a request with no method, then works through the agent,
 * the key files, the password and the prompt. Each helper returns true only when the log-in is
 * complete; false lets the next one try. The requests to the server go through
 * TIdSSHSession::Repeat, because the session is non-blocking and answers SSH_AUTH_AGAIN until the
 * reply is there.
 */
#include "IdSSHAuthentication.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "IdSSHException.h"
#include "ScopeExit.h"

namespace {

// Handed to the callback through libssh's userdata pointer. It only borrows both objects, so they
// must outlive the key import.
struct PassphraseRequest {
  const TIdSSHCredentials* credentials;
  const std::string* keyFile;
};

// libssh asks through a C callback; the answer goes into its buffer.
int AnswerPassphrase(const char*, char* buffer, size_t length, int, int, void* userdata) {
  const auto* request = static_cast<const PassphraseRequest*>(userdata);
  if (!request->credentials->AskPassphrase) {
    return -1;
  }
  const std::optional<std::string> answer = request->credentials->AskPassphrase(*request->keyFile);
  // The terminating zero needs room too: a buffer of 8 bytes takes 7 characters, and 8 are refused
  // rather than cut short.
  if (!answer || answer->size() >= length) {
    return -1;
  }
  std::memcpy(buffer, answer->c_str(), answer->size() + 1);
  return 0;
}

// Separates a failed exchange from a refusal: SSH_AUTH_ERROR throws and ends the whole log-in,
// while other answers go back to the caller, which can move on to the next method.
int Checked(TIdSSHSession& session, int answer) {
  if (answer == SSH_AUTH_ERROR) {
    throw EIdSSHError("The log-in failed: " + session.LastError());
  }
  return answer;
}

bool ByAgent(TIdSSHSession& session, const TIdSSHCredentials& credentials) {
  if (credentials.AgentSocket.empty()) {
    return false;
  }
  ssh_options_set(session.Handle(), SSH_OPTIONS_IDENTITY_AGENT, credentials.AgentSocket.c_str());
  const int answer =
      session.Repeat([&] { return ssh_userauth_agent(session.Handle(), nullptr); }, SSH_AUTH_AGAIN);
  // An agent that cannot be reached is no reason to give up: the files and the password follow.
  return answer == SSH_AUTH_SUCCESS;
}

// Offers the public half first when it lies beside the key, so that a passphrase is asked only for a
// key the server would take.
bool ServerWouldTake(TIdSSHSession& session, const std::string& keyFile) {
  ssh_key publicKey = nullptr;
  // Without a readable public half the server cannot be asked beforehand, so the key counts as
  // wanted and its private half gets loaded.
  if (ssh_pki_import_pubkey_file((keyFile + ".pub").c_str(), &publicKey) != SSH_OK) {
    return true;
  }
  const ScopeExit freeKey([&publicKey] { ssh_key_free(publicKey); });
  return Checked(
             session,
             session.Repeat([&] { return ssh_userauth_try_publickey(session.Handle(), nullptr, publicKey); },
                            SSH_AUTH_AGAIN)) == SSH_AUTH_SUCCESS;
}

bool ByKeyFile(TIdSSHSession& session, const TIdSSHCredentials& credentials, const std::string& keyFile) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(keyFile, ignored) || !ServerWouldTake(session, keyFile)) {
    return false;
  }
  PassphraseRequest request{&credentials, &keyFile};
  ssh_key privateKey = nullptr;
  // No passphrase is passed, so libssh calls AnswerPassphrase for an encrypted file; a -1 from
  // there fails the import and the key is passed over.
  if (ssh_pki_import_privkey_file(keyFile.c_str(), nullptr, AnswerPassphrase, &request, &privateKey) !=
      SSH_OK) {
    return false;
  }
  const ScopeExit freeKey([&privateKey] { ssh_key_free(privateKey); });
  return Checked(session,
                 session.Repeat([&] { return ssh_userauth_publickey(session.Handle(), nullptr, privateKey); },
                                SSH_AUTH_AGAIN)) == SSH_AUTH_SUCCESS;
}

bool ByPassword(TIdSSHSession& session, const TIdSSHCredentials& credentials) {
  return Checked(session, session.Repeat(
                              [&] {
                                return ssh_userauth_password(session.Handle(), nullptr,
                                                             credentials.Password.c_str());
                              },
                              SSH_AUTH_AGAIN)) == SSH_AUTH_SUCCESS;
}

// Servers that check passwords through PAM often ask for it as keyboard-interactive: one prompt
// without echo gets the password; anything else is not answered.
bool ByPrompt(TIdSSHSession& session, const TIdSSHCredentials& credentials) {
  ssh_session handle = session.Handle();
  bool answered = false;
  // SSH_AUTH_INFO means the server has sent a round of prompts; the answer set here goes out with
  // the next ssh_userauth_kbdint. The limit of 8 stops a server that keeps sending rounds.
  for (int round = 0; round < 8; ++round) {
    const int answer = Checked(
        session,
        session.Repeat([&] { return ssh_userauth_kbdint(handle, nullptr, nullptr); }, SSH_AUTH_AGAIN));
    if (answer != SSH_AUTH_INFO) {
      return answer == SSH_AUTH_SUCCESS;
    }
    const int prompts = ssh_userauth_kbdint_getnprompts(handle);
    // A round may carry only text; the next pass replies to it without an answer set.
    if (prompts == 0) {
      continue;
    }
    char echo = 0;
    ssh_userauth_kbdint_getprompt(handle, 0, &echo);
    if (prompts != 1 || echo != 0 || answered) {
      return false;
    }
    ssh_userauth_kbdint_setanswer(handle, 0, credentials.Password.c_str());
    answered = true;
  }
  return false;
}

}  // namespace

std::vector<std::string> TIdSSHCredentials::DefaultKeyFiles() {
  std::string home;
  // An empty HOME counts as unset; the account's passwd entry then gives the folder.
  if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') {
    home = value;
  } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    home = entry->pw_dir;
  }
  return {home + "/.ssh/id_ed25519", home + "/.ssh/id_ecdsa", home + "/.ssh/id_rsa"};
}

void AuthenticateSSH(TIdSSHSession& session, const TIdSSHCredentials& credentials) {
  ssh_session handle = session.Handle();
  // Asking with no method at all gives the list of the methods the server offers.
  if (Checked(session, session.Repeat([&] { return ssh_userauth_none(handle, nullptr); }, SSH_AUTH_AGAIN)) ==
      SSH_AUTH_SUCCESS) {
    return;
  }
  // libssh knows this list only after the ssh_userauth_none request above, so the order must stay.
  const int methods = ssh_userauth_list(handle, nullptr);
  if ((methods & SSH_AUTH_METHOD_PUBLICKEY) != 0) {
    if (ByAgent(session, credentials)) {
      return;
    }
    for (const std::string& keyFile : credentials.KeyFiles) {
      if (ByKeyFile(session, credentials, keyFile)) {
        return;
      }
    }
  }
  if (!credentials.Password.empty()) {
    if ((methods & SSH_AUTH_METHOD_PASSWORD) != 0 && ByPassword(session, credentials)) {
      return;
    }
    // Also tried after ByPassword was refused, since a server may accept the same password only
    // this way.
    if ((methods & SSH_AUTH_METHOD_INTERACTIVE) != 0 && ByPrompt(session, credentials)) {
      return;
    }
  }
  throw EIdSSHAuthenticationFailed(credentials.User);
}
