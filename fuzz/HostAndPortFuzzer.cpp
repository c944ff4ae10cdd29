// A host as a user types it, with or without a port: "name:21", "[::1]:2121", "::1". Whatever it holds,
// a split it accepts gives back exactly the text it was made of.

#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "IdStack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string bare = TIdStack::WithoutBrackets(text);
  Require(bare == text || "[" + bare + "]" == text, "brackets removed from anything but a pair around it");
  TIdHostAndPort split;
  if (!TIdStack::SplitHostAndPort(text, split)) {
    return 0;
  }
  const bool bracketed = !text.empty() && text.front() == '[';
  if (bracketed) {
    Require(TIdStack::IsIPv6Literal(split.Host), "brackets around something other than an IPv6 address");
  }
  const std::string host = bracketed ? "[" + split.Host + "]" : split.Host;
  const std::string rebuilt = split.HasPort ? host + ":" + split.Port : host;
  Require(rebuilt == text, "the split does not give back the text");
  Require(split.HasPort || split.Port.empty(), "a port without a colon");
  return 0;
}
