#pragma once
// What a server says it can do in its answer to FEAT: the commands beyond the old standard that the
// client uses where they are offered, and goes without where they are not.

#include <string>
#include <vector>

#include "IdRFCReply.h"

struct TServerFeatures {
  // Names and paths may be sent and are listed in UTF-8 once "OPTS UTF8 ON" is sent.
  bool Utf8 = false;
  // MLST and MLSD: listings made to be read by programs.
  bool Mlst = false;
  // The facts MLST and MLSD can give ("type", "size", "modify", ...), lower-cased, without the "*" that
  // marks those given now.
  std::vector<std::string> MlstFacts;
  // MFMT sets a file's time of its last change.
  bool Mfmt = false;
  bool Mdtm = false;
  bool Size = false;

  // Reads the lines of a 211 reply to FEAT as they arrived (code and leading blanks kept): a feature
  // is a line between the first and the last that starts with a blank; its name is its first word, in
  // any case. Lines of any other form say nothing.
  static TServerFeatures Parse(const TStrings& replyText);
};
