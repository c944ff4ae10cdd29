#pragma once
// Profile (INI) file functions: one value read or written per call, the file opened and closed each time.
//
// The file is plain INI text in the locale's encoding: "[section]" lines, then "key=value" lines.
// Sections and keys are found without regard to letter case; blanks around a section name, a key or a
// value do not count, so keys may hold inner spaces ("User ID"). Lines that are neither (comments, stray
// text) and every section and key not written are kept byte for byte.

#include <QString>

// The value of the key, at most 2047 characters; defaultValue when the file, the section or the key is
// absent.
QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& defaultValue = {});

// The key's value read as a 32-bit integer, decimal with an optional sign or "0x" and hexadecimal
// digits; defaultValue when absent or when the value is no such integer.
int ReadProfileInt(const QString& fileName, const QString& section, const QString& key, int defaultValue);

// Sets the key, adding the section and the key when absent and creating the file when needed; false when
// the file could not be written.
bool WriteProfileString(const QString& fileName, const QString& section, const QString& key,
                        const QString& value);

// Removes the key from the section, leaving every other line as it was; true when the key is gone (or
// never was), false when the file could not be written.
bool DeleteProfileKey(const QString& fileName, const QString& section, const QString& key);
