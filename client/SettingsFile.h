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

class CXmlWriter;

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

// Moves a file that could not be read to "<name> (damaged)<ext>" (or "...
// (damaged) 1<ext>" and so on) in its folder, so that nothing reads it again
// and no save writes over it, logs both paths and answers the new one; the
// empty text when the file no longer exists. The reference names the old path
// again afterwards. Throws "FileIOError" when the file cannot be moved.
CCString MoveDamagedSettingsFileAside(CFileRef& file);

// What tells one settings file from another.
struct SSettingsFileKind
{
    const char* rootName; // the root dictionary's name
    std::int16_t resID; // the built-in defaults ('SvSt')
    const char* label; // "client" or "server", for the log
    const char* readContext; // log context of a failed read
    const char* saveContext; // log context of a failed save
    unsigned fileMode; // 0: the process's normal file-creation mask
    // A file that cannot be read is moved aside at once and the user told by
    // this file alert (PostFileAlertKey). Null: it is only logged, and copied
    // aside before it is written over (a file shared with the server stays
    // where the server looks for it).
    const char* unreadableAlertKey;
};

// One settings file: the defaults with the file's keys over them, written back
// whole. The owner reads it from its constructor (Load) and saves it from its
// destructor (SaveIfDirty), since the file may only be known to the owner.
class CSettingsFileDict : public IXmlElem
{
public:
    CSettingsFileDict(const CSettingsFileDict&) = delete;
    CSettingsFileDict& operator=(const CSettingsFileDict&) = delete;

    bool IsDirty() const { return mDirty; }
    bool IsReadOnly() const { return mReadOnly; }
    void SetModified(bool saveNow);
    // Writes the file safely. Failures are logged, never thrown; the previous
    // file then stays as it was.
    void Save();

    const CXmlDict& GetSettings() const { return mSettings; }

    // IXmlElem: the root must be the kind's dictionary ("FileParseError").
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    void StreamToXml(CXmlWriter& writer) const override;

protected:
    CSettingsFileDict(const SSettingsFileKind& kind, bool readOnly, const CFileRef& file = CFileRef());
    ~CSettingsFileDict() override;

    // Reads the defaults and the file. Only a missing or unreadable defaults
    // resource fails; a bad file is logged and leaves the defaults in force.
    void Load();
    void SaveIfDirty();

    // Overridden when the file is not simply the one given to the constructor.
    virtual bool _FileExists();
    virtual CFileRef& _File();

    CFileRef mFile;
    CXmlDict mSettings;
    bool mDirty = false;
    const bool mReadOnly;

private:
    void _ParseAndMerge(const char* bytes, size_t length, const CCString& filePath);

    const SSettingsFileKind& mKind;
    CXmlDict mScratch;
    // The file held something that could not be used: copy it aside before
    // writing over it.
    bool mKeepFileAside = false;
};
