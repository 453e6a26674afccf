// The core's roads to the server and its plain accessors. Kept apart from the
// rest of the core so that code which only sends (device commands, settings)
// links without the application edge.

#include "client/AppCore.h"

#include "client/ClientMgr.h"
#include "client/DatabaseClient.h"
#include "client/StringMgr.h"
#include "foundation/CCError.h"

#include <utility>

// Forwards commands, requests and connection calls to the client manager, and hands out the
// managers that the core's single instance holds. The plain sending calls do not touch that
// instance, so they need no core. The accessors go through _Get and _NotNull and throw
// kUnexpectedNullError when the core or the manager asked for is absent; string and element
// lookups build on them and throw likewise. IsAppEnabled and UpdateCheckIncludesBetas test the
// pointers themselves and answer false instead. Connect and Disconnect must call LeavingConnection
// before they touch the connection.
CAppCore* CAppCore::sInstance = nullptr;

// Can return null; for callers that may run before the core exists or after it has gone, and test
// for it.
CAppCore* CAppCore::GetInstance() noexcept
{
    return sInstance;
}

// Relies on ThrowError not returning, since the next step dereferences the pointer.
CAppCore& CAppCore::_Get()
{
    if (sInstance == nullptr)
        ThrowError(kUnexpectedNullError);
    return *sInstance;
}

// ---- sending ------------------------------------------------------------------------

void CAppCore::SendCommand(
    const char* name, const CXmlContainer& payload, bool wait, std::uint32_t timeoutSec)
{
    CClientMgr::SendCommand(name, payload, wait, timeoutSec);
}

// The time limit is in seconds. The core's host, which is given milliseconds, rounds up before
// calling: 1500 becomes 2, and 1 becomes 1 rather than 0.
void CAppCore::SendCommand(
    const CCString& name, const CXmlContainer& payload, bool wait, std::uint32_t timeoutSec)
{
    CClientMgr::SendCommand(name, payload, wait, timeoutSec);
}

void CAppCore::SendCommand(const char* name, const CCString& value, bool wait, std::uint32_t timeoutSec)
{
    CClientMgr::SendCommand(name, value, wait, timeoutSec);
}

CXmlContainer CAppCore::SendRequest(const char* name, const CXmlContainer& payload, std::uint32_t timeoutSec)
{
    return CClientMgr::SendRequest(name, payload, timeoutSec);
}

CXmlContainer CAppCore::SendRequest(
    const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec)
{
    return CClientMgr::SendRequest(name, payload, timeoutSec);
}

CXmlContainer CAppCore::SendStreamedRequest(const CCString& name, const CXmlContainer& payload,
    std::uint32_t timeoutSec, const CClientMgr::TReplyItems& items)
{
    return CClientMgr::SendStreamedRequest(name, payload, timeoutSec, items);
}

// A request that fails can throw, so a caller with more to do must catch: LoadDatabaseInfo runs
// each of its two requests as a separate step, and a failed name still lets the path be asked for.
CCString CAppCore::SendStringRequest(const char* name, const CCString& value, std::uint32_t timeoutSec)
{
    return CClientMgr::SendStringRequest(name, value, timeoutSec);
}

// The reply goes to the handler, not to the caller. The handler is taken by value and moved on, so
// it must not be used here after the call.
void CAppCore::SendRequestAsync(const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec,
    CClientMgr::TReplyHandler handler)
{
    CClientMgr::SendRequestAsync(name, payload, timeoutSec, std::move(handler));
}

// Like SendCommand, with the plugin's id as the target.
void CAppCore::SendPluginCommand(
    const CCString& pluginId, const char* name, const CCString& value, bool wait, std::uint32_t timeoutSec)
{
    CClientMgr::SendTargetCommand(pluginId, name, value, wait, timeoutSec);
}

CXmlContainer CAppCore::SendPluginRequest(
    const CCString& pluginId, const char* name, const CXmlContainer& payload, std::uint32_t timeoutSec)
{
    return CClientMgr::SendTargetRequest(pluginId, name, payload, timeoutSec);
}

CXmlContainer CAppCore::SendPluginRequest(
    const CCString& pluginId, const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec)
{
    return CClientMgr::SendTargetRequest(pluginId, name, payload, timeoutSec);
}

void CAppCore::SendPluginRequestAsync(const CCString& pluginId, const CCString& name,
    const CXmlContainer& payload, std::uint32_t timeoutSec, CClientMgr::TReplyHandler handler)
{
    CClientMgr::SendTargetRequestAsync(pluginId, name, payload, timeoutSec, std::move(handler));
}

// ---- connection ---------------------------------------------------------------------

void CAppCore::Connect(const CCString& host, long port)
{
    // Comes first, so that it runs while the old connection is still the current one.
    LeavingConnection();
    CClientMgr::ConnectRequest(host, port, kAppClientType,
        CCString(kAppClientName), CCString(), CCString());
}

void CAppCore::Disconnect()
{
    // Same order as in Connect: leave first, then cut the connection.
    LeavingConnection();
    CClientMgr::Disconnect();
}

// Returns no verdict; _HandleAuthenState deals with a failed password and with a completed login.
void CAppCore::SendPassword(const CCString& userName, const CCString& password)
{
    CClientMgr::AttemptAuthentication(userName, password);
}

bool CAppCore::IsConnected()
{
    return CClientMgr::IsConnected(true);
}

bool CAppCore::IsLocalConnection()
{
    return CClientMgr::IsLocalConnection();
}

// Enabled means that the core exists and has its database client. It must not throw: the edge's
// alert timer asks at every pass, possibly before the core is made, and holds back alerts flagged
// to wait for this.
bool CAppCore::IsAppEnabled()
{
    return sInstance != nullptr && sInstance->mDatabaseClient != nullptr;
}

bool CAppCore::ShouldAbortConnectRetry()
{
    return false;
}

// ---- accessors ------------------------------------------------------------------------

namespace {
// Gives the pointer back, so that each accessor is one expression. _Get runs first, so a missing
// core throws before the member is read.
template <typename T> T* _NotNull(T* object)
{
    if (object == nullptr)
        ThrowError(kUnexpectedNullError);
    return object;
}
} // namespace

CDatabaseClientBase* CAppCore::GetDatabaseClient()
{
    return _NotNull(_Get().mDatabaseClient);
}

CPrefMgr* CAppCore::GetPrefMgr()
{
    return _NotNull(_Get().mPrefMgr);
}

CPrefClient* CAppCore::GetPrefClient()
{
    return _NotNull(_Get().mPrefClient);
}

CSpeakMgr* CAppCore::GetSpeakMgr()
{
    return _NotNull(_Get().mSpeakMgr);
}

CTextMgr* CAppCore::GetTextMgr()
{
    return _NotNull(_Get().mTextMgr);
}

CTimeMgr* CAppCore::GetTimeMgr()
{
    return _NotNull(_Get().mTimeMgr);
}

CStringMgr* CAppCore::GetStringMgr()
{
    return _NotNull(_Get().mStringMgr);
}

// Throws without a core or string manager, so code that may run without them checks GetInstance
// first. The result is a reference; copy it to keep it.
const CCString& CAppCore::GetString(const CCString& key)
{
    return GetStringMgr()->GetString(key);
}

CCString CAppCore::GetStringConcat(const CCString& key1, const CCString& key2, const CCString& key3)
{
    // A copy, so that appending leaves the table's own text alone. Nothing is put between the
    // parts: "A", "B" and "C" give "ABC".
    CCString text(GetString(key1));
    text += GetString(key2);
    text += GetString(key3);
    return text;
}

// Names are looked up within one element type; mustExist goes to the database client, which deals
// with a miss.
unsigned long CAppCore::LookupElemByName(int elemType, const CCString& name, bool mustExist)
{
    return GetDatabaseClient()->LookupIDByName(elemType, name, mustExist);
}

CCString CAppCore::LookupElemById(int elemType, unsigned long id, bool mustExist)
{
    return GetDatabaseClient()->LookupNameByID(elemType, id, mustExist);
}

CCString CAppCore::GetVersionString(bool withLabel)
{
    // The bare version needs no core. The labelled one reads the string table and throws without
    // it; a label of "Version" gives "Version", a space and the number.
    if (!withLabel)
        return CCString(kAppVersionString);
    CCString text(GetString("VersionText"));
    text += " ";
    text += kAppVersionString;
    return text;
}

bool CAppCore::UpdateCheckIncludesBetas()
{
    // Answers false rather than throwing when the preferences are not there yet, and then does not
    // look at the server's version either.
    if (sInstance == nullptr || sInstance->mPrefClient == nullptr)
        return false;
    if (sInstance->mPrefClient->GetPrefBool(CCString("AutoCheckIncludesBetas")))
        return true;
    // With the preference off, a beta server still counts. A "b" anywhere in the version marks a
    // beta, the same test _OfferNewVersion uses: "1.4b2" passes, "1.4" does not.
    return CClientMgr::GetServerVersionString().Contains(CCString("b"));
}
