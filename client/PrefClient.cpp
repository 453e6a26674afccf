#include "client/PrefClient.h"

#include "foundation/CCError.h"

#include <exception>

IServerSender::~IServerSender() = default;

namespace {

const CCString& _DataName()
{
    static const CCString* const name = new CCString("Data");
    return *name;
}

} // namespace

CPrefClient::CPrefClient(IServerSender& server)
    : mServer(server)
{
}

CPrefClient::~CPrefClient()
{
    // Writes made just before shut-down still reach the server's handlers.
    try {
        CallPrefChangeHandlers();
    } catch (const std::exception& e) {
        LogCaughtException("~CPrefClient", e);
    } catch (const CCError& e) {
        LogCaughtException("~CPrefClient", e);
    } catch (...) {
        LogCaughtException("~CPrefClient");
    }
}

CXmlContainer CPrefClient::GetPref(const CCString& key)
{
    const CXmlContainer reply = mServer.SendRequest(
        kGetPrefCommand, CXmlContainer(kXmlString, _DataName(), key), kGetPrefTimeoutSeconds);
    return reply.GetDict().Get(key);
}

CCString CPrefClient::GetPrefString(const CCString& key)
{
    return GetPref(key).GetValue();
}

double CPrefClient::GetPrefReal(const CCString& key)
{
    return GetPref(key).GetDouble();
}

long CPrefClient::GetPrefInteger(const CCString& key)
{
    return static_cast<long>(GetPref(key).GetLong());
}

bool CPrefClient::GetPrefBool(const CCString& key)
{
    return GetPref(key).GetBool();
}

void CPrefClient::SetPref(const CXmlContainer& value, bool wait)
{
    CXmlContainer data(kXmlDict, _DataName());
    data.GetDict()[value.GetName()] = value;
    mServer.SendCommand(kSetPrefCommand, data, wait, kSetPrefTimeoutSeconds);
}

void CPrefClient::SetPrefString(const CCString& key, const CCString& value, bool wait)
{
    CXmlContainer item(kXmlString, key);
    item.SetString(value);
    SetPref(item, wait);
}

void CPrefClient::SetPrefReal(const CCString& key, double value, bool wait)
{
    CXmlContainer item(kXmlReal, key);
    item.SetDouble(value, -1);
    SetPref(item, wait);
}

void CPrefClient::SetPrefInteger(const CCString& key, long value, bool wait)
{
    CXmlContainer item(kXmlInteger, key);
    item.SetLong(value);
    SetPref(item, wait);
}

void CPrefClient::SetPrefBool(const CCString& key, bool value, bool wait)
{
    CXmlContainer item(kXmlBool, key);
    item.SetBool(value, kXmlBoolTrueFalse);
    SetPref(item, wait);
}

void CPrefClient::CallPrefChangeHandlers()
{
    mServer.SendCommand(kCallPrefChangeHandlersCommand, CXmlContainer(kXmlString, _DataName()), false,
        kSetPrefTimeoutSeconds);
}
