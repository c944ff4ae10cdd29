/*
 * Turns a refused host key into the exception's message, worded by the kind of refusal, and keeps
 * the problem, key type and fingerprint beside it so that callers need not parse the text.
 */
#include "IdSSHException.h"

namespace {

std::string RefusalText(TIdHostKeyProblem problem, const std::string& keyType,
                        const std::string& fingerprint) {
  const std::string key = keyType + " key " + fingerprint;
  switch (problem) {
    case TIdHostKeyProblem::Changed:
      return "WARNING: the server's host key has CHANGED. Someone may be impersonating the server, or "
             "its key was replaced. The server now shows the " +
             key +
             ". The connection was refused; remove the old key from known_hosts only once you know "
             "the new one is the server's.";
    case TIdHostKeyProblem::Pinned:
      return "The server's host key is not the pinned one: it shows the " + key + ".";
    case TIdHostKeyProblem::Unknown:
      // Leaves the switch for the return below it, which also gives the function a result should a
      // value match no case.
      break;
  }
  return "The server's host key is unknown: " + key + ".";
}

}  // namespace

EIdSSHHostKeyRefused::EIdSSHHostKeyRefused(TIdHostKeyProblem problem, const std::string& keyType,
                                           const std::string& fingerprint)
    : EIdSSHError(RefusalText(problem, keyType, fingerprint)),
      problem_(problem),
      keyType_(keyType),
      fingerprint_(fingerprint) {}
