#pragma once

// Typed access to the server's own preferences, one key at a time over the
// connection: every read is the request "GetPref", every write the command
// "SetPref". Holds no data, so it works only while connected, and any thread
// but the connection manager's may use it (reads block until answered).
//
// Writers send one CallPrefChangeHandlers after a group of writes so that the
// server runs the change handlers of the keys written; the destructor sends
// it as well.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstdint>

// The road to the server: the application core's send wrappers
// (CAppCore::SendCommand, CAppCore::SendRequest), which the core implements
// and tests replace with a recording fake.
class IServerSender
{
public:
    virtual ~IServerSender();
    // A command to the server; with wait it returns when the server has run it.
    virtual void SendCommand(
        const CCString& name, const CXmlContainer& payload, bool wait, uint32_t timeoutSeconds)
        = 0;
    // A request; returns the reply's "Data" (errors and time-outs throw).
    virtual CXmlContainer SendRequest(
        const CCString& name, const CXmlContainer& payload, uint32_t timeoutSeconds)
        = 0;
};

inline constexpr char kGetPrefCommand[] = "GetPref";
inline constexpr char kSetPrefCommand[] = "SetPref";
inline constexpr char kCallPrefChangeHandlersCommand[] = "CallPrefChangeHandlers";
inline constexpr uint32_t kGetPrefTimeoutSeconds = 60;
inline constexpr uint32_t kSetPrefTimeoutSeconds = 10;

class CPrefClient
{
public:
    // The sender must outlive the object.
    explicit CPrefClient(IServerSender& server);
    // Sends "CallPrefChangeHandlers" (failures are logged).
    virtual ~CPrefClient();
    CPrefClient(const CPrefClient&) = delete;
    CPrefClient& operator=(const CPrefClient&) = delete;

    // The reply's child named after the key; an empty value when the reply
    // lacks it; "LowLevelBadParameterError" when the reply is no dictionary.
    CXmlContainer GetPref(const CCString& key);
    // Lenient readings: an unknown key reads as empty, 0, 0.0 or false.
    CCString GetPrefString(const CCString& key);
    double GetPrefReal(const CCString& key);
    long GetPrefInteger(const CCString& key);
    bool GetPrefBool(const CCString& key);

    // Sends the value under its own element name.
    void SetPref(const CXmlContainer& value, bool wait);
    void SetPrefString(const CCString& key, const CCString& value, bool wait);
    // Sixteen significant digits.
    void SetPrefReal(const CCString& key, double value, bool wait);
    void SetPrefInteger(const CCString& key, long value, bool wait);
    // "true" or "false", no subtype.
    void SetPrefBool(const CCString& key, bool value, bool wait);

    // Asks the server to run the change handlers of the keys written so far.
    void CallPrefChangeHandlers();

private:
    IServerSender& mServer;
};
