#pragma once

// What the program's own settings files share (the local server settings, the
// client settings and the client preferences): each is one typed-XML
// dictionary over built-in defaults, read whole at start and saved safely.
//
// Values are read leniently, whatever type the file gives them (the text "8176"
// reads as the port 8176). A file that cannot be used as it is (not typed XML,
// the wrong root, or values without a known type, which could not be written
// back) never costs the user its contents: the defaults stay in force where
// its values are lost, and before the program writes over such a file it keeps
// a copy beside it ("<name> (damaged).orvaPref").
//
// Values are never logged (the server settings hold password digests), but
// one: a value that cannot be read as the number or truth value its setting
// holds (the secrets are texts, which are never checked). It is told once to
// the user ("ErrSettingsValueUnreadable", with the file, the key and the
// value) and logged, and the setting's default stands in for it. An empty
// file is damaged like one that does not parse.

#include "foundation/CCString.h"
#include "foundation/FileRef.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <string>
#include <vector>

class CXmlWriter;

// The whole file. Throws "FileIOError" when it cannot be read.
std::vector<char> ReadWholeSettingsFile(CFileRef& file);

// Whether a value can be written back: no untyped node anywhere in it.
bool IsWritableSettingsValue(const CXmlContainer& value);

// The log lines below name the file by its kind ("preferences", "client
// settings", "server settings") and its path.

// Removes from a freshly read dictionary every entry that could not be
// written back, so that saving still works. Each removal is logged with the
// file's path and the key (never the value). Answers the removed keys.
std::vector<CCString> DropUnwritableSettingsValues(CXmlDict& read, const char* fileKind, const CCString& filePath);

// Leaves out of a freshly read dictionary the values that cannot be read as
// the type of their default (numbers, truth values), telling each once as
// said above; with ownTypeWithoutDefault, a key without a default is checked
// against the type the file itself gives it. Answers the removed keys.
std::vector<CCString> DropUnreadableSettingsValues(CXmlDict& read, const CXmlDict& defaults,
    const std::string& fileKind, const CCString& filePath, bool ownTypeWithoutDefault);

// Copies a damaged file to "<name> (damaged)<ext>" (or "... (damaged) 1<ext>"
// and so on) in its folder and answers the copy's path; the empty text when
// the file no longer exists. With a mode other than 0 the copy gets exactly
// that mode. Throws "FileIOError" when the copy fails.
CCString KeepDamagedSettingsFileAside(CFileRef& file, const char* fileKind, unsigned mode = 0);

// Moves a file that could not be read to "<name> (damaged)<ext>" (or "...
// (damaged) 1<ext>" and so on) in its folder, so that nothing reads it again
// and no save writes over it, logs both paths and answers the new one; the
// empty text when the file no longer exists. The reference names the old path
// again afterwards. Throws "FileIOError" when the file cannot be moved.
CCString MoveDamagedSettingsFileAside(CFileRef& file, const char* fileKind);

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

    // A port number setting. A number beyond 32 bits reads as the nearest
    // 32-bit value: it stays an invalid port instead of wrapping into a valid one.
    std::int32_t _GetPortSetting(const char* key) const;

    // Overridden when the file is not simply the one given to the constructor.
    virtual bool _FileExists();
    virtual CFileRef& _File();

    CFileRef mFile;
    CXmlDict mSettings;
    bool mDirty = false;
    const bool mReadOnly;

private:
    void _ParseAndMerge(const char* bytes, size_t length, const CCString& filePath);
    // Leaves out of a freshly read file the values that cannot be read as the
    // type of their default (numbers, truth values), telling each once.
    void _DropUnreadableValues(const CCString& filePath);
    // "client settings" or "server settings".
    std::string _FileKind() const;

    const SSettingsFileKind& mKind;
    CXmlDict mScratch;
    // The file held something that could not be used: copy it aside before
    // writing over it.
    bool mKeepFileAside = false;
};
