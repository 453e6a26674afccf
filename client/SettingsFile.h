#pragma once

// What the program's own settings files share (the local server settings, the
// client settings and the client preferences): each is one typed-XML
// dictionary over built-in defaults, read whole at start and saved safely.
//
// A file that cannot be used as it is (not typed XML, the wrong root, or values
// of the wrong type) never costs the user its contents: the values that do not
// fit fall back to the defaults, and before the program writes over such a file
// it keeps a copy beside it ("<name> (damaged).orvaPref").
//
// Values are never logged: the server settings hold password digests.

#include "foundation/CCString.h"
#include "foundation/FileRef.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <vector>

// The whole file. Throws "FileIOError" when it cannot be read.
std::vector<char> ReadWholeSettingsFile(CFileRef& file);

// Whether a value can be written back: no untyped node anywhere in it.
bool IsWritableSettingsValue(const CXmlContainer& value);

// Whether a value read from a file can stand in for a default: the same kind
// (a bool that reads as a bool, an integer that reads as an integer, a real or
// an integer for a real, a string or an empty value for a string, a dictionary
// or vector for one) and writable.
bool SettingsValueFits(const CXmlContainer& value, const CXmlContainer& defaultValue);

// Removes from a freshly read dictionary every entry that must not replace
// what the defaults hold: values that do not fit the default of the same key,
// and values that could not be written back. Each removal is logged with the
// file's path and the key (never the value). Answers the removed keys.
std::vector<CCString> DropUnfitSettingsValues(
    CXmlDict& read, const CXmlDict& defaults, const CCString& filePath);

// Copies a damaged file to "<name> (damaged)<ext>" (or "... (damaged) 1<ext>"
// and so on) in its folder and answers the copy's path; the empty text when
// the file no longer exists. With a mode other than 0 the copy gets exactly
// that mode. Throws "FileIOError" when the copy fails.
CCString KeepDamagedSettingsFileAside(CFileRef& file, unsigned mode = 0);
