#pragma once

// The client's own preferences (window places, editor options, defaults of new
// elements): one typed-XML dictionary in memory, filled at start from the
// built-in defaults ('Pref' 128, then 129) and the user's file "Orvane 7
// Client Prefs.orvaPref", read and changed from any thread, and written back
// (group-writable, safely) when the store is deleted.
//
// One instance per process, owned by the application core. Getters and
// setters are atomic under the store's lock and values cross threads only as
// deep-detached copies.
//
// Change handlers: code registers a handler for a key; a setter called with
// notify queues the key's handlers when the value really changed, and they
// run on the main thread (CallChangeHandlers, which the store also schedules
// itself when it is made on the main run loop's thread). Handlers run without
// the store's locks held, so they may read and set preferences.
//
// A user file that cannot be read is moved aside, logged and told to the user
// (the file alert "ErrPrefsFileCorrupt" with both paths), and the defaults
// stand in; a file with values of the wrong type is copied aside before the
// save at quit writes over it.

#include "foundation/CCString.h"
#include "foundation/FileRef.h"
#include "foundation/Mutex.h"
#include "foundation/Xml.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <thread>

class CXmlWriter;
class IRunLoopSource;

inline constexpr char kPrefListRootName[] = "PrefList";
inline constexpr std::int16_t kPrefsCoreResID = 128;
inline constexpr std::int16_t kPrefsResID = 129;

// What the store needs of the application: the deferred alert queue
// (callable from any thread). The application core implements it.
class IPrefMgrHost
{
public:
    virtual ~IPrefMgrHost();
    // A file alert (CAppEdge::PostFileAlert): the key, the file, its damaged copy.
    virtual void PostFileAlert(const CCString& key, const CCString& filePath, const CCString& copyPath) = 0;
};

class CPrefMgr : public IXmlElem
{
public:
    // Loads the defaults and the user's file. A second instance throws
    // "SingletonError"; a missing defaults resource "UnexpectedNullError", and
    // defaults that do not parse the reader's error. The host may be null (the
    // alert is then only logged).
    explicit CPrefMgr(IPrefMgrHost* host = nullptr);
    // Saves (failures are logged); delete it on the thread that made it.
    ~CPrefMgr() override;
    CPrefMgr(const CPrefMgr&) = delete;
    CPrefMgr& operator=(const CPrefMgr&) = delete;

    // The single instance, or null.
    static CPrefMgr* GetInstance() noexcept;

    // A deep-detached copy of the value; the shared empty value's copy when
    // the key is missing.
    CXmlContainer GetPref(const CCString& key) const;
    // Lenient readings: a missing key reads as empty, 0, 0.0 or false.
    CCString GetPrefString(const CCString& key) const;
    // A "x y" pair (a point, or a width and height).
    void GetPrefPoint(const CCString& key, int64_t& x, int64_t& y) const;
    // A colour stored by SetPrefColor, packed with red in the low byte (a
    // missing key reads as white, 0x00FFFFFF).
    uint32_t GetPrefColor(const CCString& key) const;
    // A number: a colour reads as GetPrefColor, anything else as an unsigned
    // integer.
    uint64_t GetPrefUnsigned(const CCString& key) const;
    double GetPrefReal(const CCString& key) const;
    long GetPrefInteger(const CCString& key) const;
    bool GetPrefBool(const CCString& key) const;

    // Stores the value under its element name. With notify, the key's change
    // handlers are queued when the new value differs from the old one.
    void SetPref(const CXmlContainer& value, bool notify);
    void SetPrefString(const CCString& key, const CCString& value, bool notify);
    void SetPrefPoint(const CCString& key, int64_t x, int64_t y, bool notify);
    void SetPrefColor(const CCString& key, uint8_t red, uint8_t green, uint8_t blue, bool notify);
    void SetPrefReal(const CCString& key, double value, bool notify);
    void SetPrefInteger(const CCString& key, long value, bool notify);
    void SetPrefBool(const CCString& key, bool value, bool notify);

    // Registers a handler for a key under an identifying text; a handler
    // queued several times runs once per CallChangeHandlers.
    void AddChangeHandler(const CCString& key, const CCString& id, std::function<void()> handler);
    // Forgets every handler registered under the identifying text, queued
    // ones included.
    void RemoveChangeHandlers(const CCString& id);
    // Runs the queued handlers (each identifying text once) until none is
    // queued; main thread only ("WrongThreadError"). Exceptions of a handler
    // are logged and the others still run.
    void CallChangeHandlers();

    // Writes the file. Failures are logged, never thrown.
    void DoSaveNow();

    // Merges one typed-XML "PrefList" text over the preferences; nothing for
    // no bytes. Throws the reader's error or "FileParseError".
    void _ParseXml(const char* bytes, std::size_t length);

    // IXmlElem: the root must be the dictionary "PrefList".
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    void StreamToXml(CXmlWriter& writer) const override;

private:
    struct _StSingletonClaim
    {
        _StSingletonClaim();
        ~_StSingletonClaim();
        _StSingletonClaim(const _StSingletonClaim&) = delete;
        _StSingletonClaim& operator=(const _StSingletonClaim&) = delete;
    };
    struct _HandlerRecord
    {
        std::function<void()> handler;
        CCString id;
        bool removed = false; // guarded by mHandlerLock
        bool queued = false; // in mPendingHandlers; guarded by mHandlerLock
    };

    void _ParseXml(const char* bytes, std::size_t length, const CCString& checkedFilePath);
    void _ReadUserFile();
    bool _IsMainThread() const;

    _StSingletonClaim mClaim;
    mutable CCMonitorMutex mPrefsLock;
    CXmlDict mPrefs; // guarded by mPrefsLock
    CXmlDict mScratch; // guarded by mPrefsLock
    CFileRef mFile; // guarded by mPrefsLock
    bool mKeepFileAside = false; // guarded by mPrefsLock

    CCMonitorMutex mHandlerLock;
    std::multimap<CCString, std::shared_ptr<_HandlerRecord>> mChangeHandlers; // guarded by mHandlerLock
    std::list<std::shared_ptr<_HandlerRecord>> mPendingHandlers; // guarded by mHandlerLock
    bool mRunningHandlers = false; // main thread only

    IPrefMgrHost* mHost;
    const std::thread::id mCreatorThread;
    // Runs CallChangeHandlers on the main run loop; null when the store was
    // not made on the loop's thread.
    std::unique_ptr<IRunLoopSource> mHandlerSource;
};
