/*
 * Passes traffic through unchanged by default and keeps the list of users to tell when the
 * intercept is destroyed.
 */
#include "IdIntercept.h"

#include <algorithm>

TIdConnectionIntercept::~TIdConnectionIntercept() {
  // The list is moved out first, so a user that calls RemoveUser from InterceptDestroyed does not
  // disturb the loop.
  const std::vector<TIdInterceptUser*> users = std::move(users_);
  for (TIdInterceptUser* user : users) {
    user->InterceptDestroyed();
  }
}

void TIdConnectionIntercept::Connect(TIdTCPConnection&) {}
void TIdConnectionIntercept::Disconnect() {}
void TIdConnectionIntercept::Receive(TMemoryStream&) {}
void TIdConnectionIntercept::Send(TMemoryStream&) {}

void TIdConnectionIntercept::AddUser(TIdInterceptUser* user) {
  if (std::find(users_.begin(), users_.end(), user) == users_.end()) {
    users_.push_back(user);
  }
}

void TIdConnectionIntercept::RemoveUser(TIdInterceptUser* user) {
  std::erase(users_, user);
}
