#include "client/PrefMgr.h"

#include "client/Folders.h"
#include "client/Keys.h"
#include "client/SettingsFile.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/Resources.h"
#include "foundation/RunLoop.h"
#include "foundation/XmlText.h"

#include <atomic>
#include <exception>
#include <set>
#include <vector>

IPrefMgrHost::~IPrefMgrHost() = default;

namespace {

std::atomic<CPrefMgr*> gInstance { nullptr };

// How the log names this file.
const char kPrefsFileKind[] = "preferences";
std::atomic<bool> gClaimed { false };

} // namespace

// Claimed before any other member is made, so that a second store fails before
// it touches the user's file; released when a failed construction unwinds.
CPrefMgr::_StSingletonClaim::_StSingletonClaim()
{
    if (gClaimed.exchange(true))
        ThrowError(kSingletonError);
}

CPrefMgr::_StSingletonClaim::~_StSingletonClaim()
{
    gClaimed.store(false);
}

CPrefMgr::CPrefMgr(IPrefMgrHost* host)
    : mPrefs(kPrefListRootName)
    , mScratch(kPrefListRootName)
    , mFile(GetClientPrefsFile())
    , mHost(host)
    , mCreatorThread(std::this_thread::get_id())
{
    for (const std::int16_t id : { kPrefsCoreResID, kPrefsResID }) {
        StResLoader defaults(kResTypePrefs, id);
        _ParseXml(static_cast<const char*>(defaults.GetData()), static_cast<std::size_t>(defaults.GetSize()));
    }
    _ReadUserFile();

    if (IRunLoop* loop = GetMainRunLoop(); loop && loop->IsLoopThread()) {
        mHandlerSource = loop->CreateSource([this] {
            try {
                CallChangeHandlers();
            } catch (...) {
                LogCurrentException("CallChangeHandlers");
            }
        });
    }
    gInstance.store(this);
}

CPrefMgr::~CPrefMgr()
{
    try {
        DoSaveNow();
    } catch (...) {
        LogCurrentException("~CPrefMgr");
    }
    mHandlerSource.reset();
    gInstance.store(nullptr);
}

CPrefMgr* CPrefMgr::GetInstance() noexcept
{
    return gInstance.load();
}

// ---- reading ---------------------------------------------------------------------------

void CPrefMgr::_ParseXml(const char* bytes, std::size_t length)
{
    _ParseXml(bytes, length, CCString());
}

void CPrefMgr::_ParseXml(const char* bytes, std::size_t length, const CCString& checkedFilePath)
{
    if (!bytes || length == 0)
        return;
    StAcquireMutex lock(mPrefsLock);
    mScratch.Clear();
    try {
        CXmlReader reader(bytes, length);
        reader.Read(this);
    } catch (...) {
        mScratch.Clear();
        throw;
    }
    if (!checkedFilePath.IsEmpty() && !DropUnwritableSettingsValues(mScratch, kPrefsFileKind, checkedFilePath).empty())
        mKeepFileAside = true;
    // The preferences have defaults for some keys only; the others are
    // checked against the type the file gives them.
    if (!checkedFilePath.IsEmpty()
        && !DropUnreadableSettingsValues(mScratch, mPrefs, kPrefsFileKind, checkedFilePath, true).empty())
        mKeepFileAside = true;
    mPrefs.Merge(mScratch);
    mScratch.Clear();
}

void CPrefMgr::_ReadUserFile()
{
    try {
        if (!mFile.Exists())
            return;
        const std::vector<char> bytes = ReadWholeSettingsFile(mFile);
        // An empty file lost what the user had (a crash, a full disk): damaged.
        if (bytes.empty())
            ThrowError(kFileParseError, "the file is empty");
        _ParseXml(bytes.data(), bytes.size(), mFile.GetPath());
        return;
    } catch (const std::exception& e) {
        LogCaughtException("ParsePrefSettings", e);
    } catch (const CCError& e) {
        LogCaughtException("ParsePrefSettings", e);
    } catch (...) {
        LogCaughtException("ParsePrefSettings");
    }
    const CCString path = mFile.GetPath();
    LogErrorF("unable to read preferences file \"%s\"", path.GetCString());
    try {
        const CCString copyPath = MoveDamagedSettingsFileAside(mFile, kPrefsFileKind);
        if (mHost && !copyPath.IsEmpty())
            mHost->PostFileAlert(CCString(kStrErrPrefsFileCorrupt), path, copyPath);
        return;
    } catch (...) {
        LogCurrentException("ParsePrefSettings");
    }
    StAcquireMutex lock(mPrefsLock);
    mKeepFileAside = true;
}

IXmlElem* CPrefMgr::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    if (type != kXmlDict || name != CCString(kPrefListRootName))
        ThrowError(kFileParseError);
    return &mScratch;
}

void CPrefMgr::StreamToXml(CXmlWriter& writer) const
{
    StAcquireMutex lock(mPrefsLock);
    mPrefs.StreamToXml(writer);
}

// ---- getters ---------------------------------------------------------------------------

CXmlContainer CPrefMgr::GetPref(const CCString& key) const
{
    StAcquireMutex lock(mPrefsLock);
    CXmlContainer copy = mPrefs.Get(key);
    copy.DetachDeep();
    return copy;
}

CCString CPrefMgr::GetPrefString(const CCString& key) const
{
    return GetPref(key).GetValue();
}

void CPrefMgr::GetPrefPoint(const CCString& key, int64_t& x, int64_t& y) const
{
    GetPref(key).GetLongPair(x, y);
}

uint32_t CPrefMgr::GetPrefColor(const CCString& key) const
{
    return GetPref(key).GetRgbColor();
}

uint64_t CPrefMgr::GetPrefUnsigned(const CCString& key) const
{
    const CXmlContainer value = GetPref(key);
    if (value.IsRgbColor())
        return value.GetRgbColor();
    return value.GetULong();
}

double CPrefMgr::GetPrefReal(const CCString& key) const
{
    return GetPref(key).GetDouble();
}

long CPrefMgr::GetPrefInteger(const CCString& key) const
{
    return static_cast<long>(GetPref(key).GetLong());
}

bool CPrefMgr::GetPrefBool(const CCString& key) const
{
    return GetPref(key).GetBool();
}

// ---- setters ---------------------------------------------------------------------------

void CPrefMgr::SetPref(const CXmlContainer& value, bool notify)
{
    const CCString key = value.GetName();
    StAcquireMutex lock(mPrefsLock);
    if (!notify) {
        CXmlContainer& stored = mPrefs[key];
        stored = value;
        stored.DetachDeep();
        return;
    }

    bool queued = false;
    {
        StAcquireMutex handlerLock(mHandlerLock);
        const auto handlers = mChangeHandlers.equal_range(key);
        const bool changed = handlers.first != handlers.second && mPrefs.Get(key) != value;
        CXmlContainer& stored = mPrefs[key];
        stored = value;
        stored.DetachDeep();
        if (changed) {
            // Queued once until a run takes it, so a key that keeps changing
            // does not grow the list faster than a run can pass over it.
            for (auto it = handlers.first; it != handlers.second; ++it) {
                if (!it->second->queued) {
                    it->second->queued = true;
                    mPendingHandlers.push_back(it->second);
                }
            }
            queued = true;
        }
    }
    if (queued && mHandlerSource)
        mHandlerSource->Signal();
}

void CPrefMgr::SetPrefString(const CCString& key, const CCString& value, bool notify)
{
    SetPref(CXmlContainer(kXmlString, key, value), notify);
}

void CPrefMgr::SetPrefPoint(const CCString& key, int64_t x, int64_t y, bool notify)
{
    SetPref(CXmlContainer(kXmlString, key, CCString::FromLongPair(x, y)), notify);
}

void CPrefMgr::SetPrefColor(const CCString& key, uint8_t red, uint8_t green, uint8_t blue, bool notify)
{
    SetPref(CXmlContainer(kXmlString, key, CCString::FromRgbColor(red, green, blue)), notify);
}

void CPrefMgr::SetPrefReal(const CCString& key, double value, bool notify)
{
    CXmlContainer item(kXmlReal, key);
    item.SetDouble(value, -1);
    SetPref(item, notify);
}

void CPrefMgr::SetPrefInteger(const CCString& key, long value, bool notify)
{
    CXmlContainer item(kXmlInteger, key);
    item.SetLong(value);
    SetPref(item, notify);
}

void CPrefMgr::SetPrefBool(const CCString& key, bool value, bool notify)
{
    CXmlContainer item(kXmlBool, key);
    item.SetBool(value, kXmlBoolTrueFalse);
    SetPref(item, notify);
}

// ---- change handlers -------------------------------------------------------------------

void CPrefMgr::AddChangeHandler(const CCString& key, const CCString& id, std::function<void()> handler)
{
    auto record = std::make_shared<_HandlerRecord>();
    record->handler = std::move(handler);
    record->id = id;
    StAcquireMutex lock(mHandlerLock);
    mChangeHandlers.emplace(key, std::move(record));
}

void CPrefMgr::RemoveChangeHandlers(const CCString& id)
{
    StAcquireMutex lock(mHandlerLock);
    for (auto it = mChangeHandlers.begin(); it != mChangeHandlers.end();) {
        if (it->second->id == id) {
            // A run in progress may hold the record already; it checks this.
            it->second->removed = true;
            it = mChangeHandlers.erase(it);
        } else {
            ++it;
        }
    }
    mPendingHandlers.remove_if([&](const std::shared_ptr<_HandlerRecord>& r) { return r->id == id; });
}

bool CPrefMgr::_IsMainThread() const
{
    if (CCMainThread::GetInstance())
        return CCMainThread::IsMainThread();
    if (IRunLoop* loop = GetMainRunLoop())
        return loop->IsLoopThread();
    return std::this_thread::get_id() == mCreatorThread;
}

void CPrefMgr::CallChangeHandlers()
{
    if (!_IsMainThread())
        ThrowError(kWrongThreadError, "wrong thread for pref change handler call");
    // A handler that ends up here again leaves the work to the run below.
    if (mRunningHandlers)
        return;
    mRunningHandlers = true;

    // The handlers run without the locks: a handler reads and sets
    // preferences (prefs lock, then handler lock) while other threads may be
    // setting them in the same order. Handlers queued by handlers run in this
    // call too; the run ends at a batch with nothing new to run, since other
    // threads that keep changing a key would refill every batch.
    std::set<CCString> ran;
    for (bool ranAny = true; ranAny;) {
        std::list<std::shared_ptr<_HandlerRecord>> batch;
        {
            StAcquireMutex lock(mHandlerLock);
            batch.swap(mPendingHandlers);
            for (const auto& record : batch)
                record->queued = false;
        }
        ranAny = false;
        for (const auto& record : batch) {
            {
                StAcquireMutex lock(mHandlerLock);
                if (record->removed)
                    continue;
            }
            if (!ran.insert(record->id).second)
                continue;
            ranAny = true;
            try {
                record->handler();
            } catch (const std::exception& e) {
                LogCaughtException("CallChangeHandlers", e);
            } catch (const CCError& e) {
                LogCaughtException("CallChangeHandlers", e);
            } catch (...) {
                LogCaughtException("CallChangeHandlers");
            }
        }
    }
    mRunningHandlers = false;
}

// ---- saving ----------------------------------------------------------------------------

void CPrefMgr::DoSaveNow()
{
    try {
        StAcquireMutex lock(mPrefsLock);
        StUmaskGroupWritable groupWritable;
        if (mKeepFileAside) {
            // Nothing the user had in the file may be lost by writing over it.
            KeepDamagedSettingsFileAside(mFile, kPrefsFileKind);
            mKeepFileAside = false;
        }
        StSafeFileSaver saver(mFile);
        CXmlWriter writer(mFile, true, true);
        writer.Write(*this);
        saver.Commit();
        return;
    } catch (const std::exception& e) {
        LogCaughtException("DoSaveNow", e);
    } catch (const CCError& e) {
        LogCaughtException("DoSaveNow", e);
    } catch (...) {
        LogCaughtException("DoSaveNow");
    }
    LogErrorF("failed to save preferences");
}
