#pragma once

// CInterfaceCmd: the options that travel with a command addressed to an
// INSTEON or X10 interface (log it? send it to the power line at all? did it
// succeed?), read and written as the dictionary "InterfaceCmd".
// CInterfaceCmdContainer: a shared holder of one such record; copies share it.

#include "foundation/Xml.h"

#include <memory>

class CInterfaceCmd
{
public:
    CInterfaceCmd() = default;
    CInterfaceCmd(const CInterfaceCmd&) = default;
    CInterfaceCmd& operator=(const CInterfaceCmd&) = default;
    virtual ~CInterfaceCmd();

    // "InterfaceCmd" holding each option only when it is set.
    virtual CXmlDict GetCmdDict() const;
    // Reads the options whose keys are present; the others stay.
    virtual void SetFromCmdDict(const CXmlDict& dict);

    bool GetSuppressLogging() const { return mSuppressLogging; }
    void SetSuppressLogging(bool suppress) { mSuppressLogging = suppress; }
    bool GetSuppressSending() const { return mSuppressSending; }
    void SetSuppressSending(bool suppress) { mSuppressSending = suppress; }
    bool GetCmdSuccess() const { return mCmdSuccess; }
    void SetCmdSuccess(bool success) { mCmdSuccess = success; }

private:
    bool mSuppressLogging = false;
    bool mSuppressSending = false;
    bool mCmdSuccess = false;
};

class CInterfaceCmdContainer
{
public:
    // Holds a record with every option false.
    CInterfaceCmdContainer();
    explicit CInterfaceCmdContainer(const CInterfaceCmd& cmd);
    // Copies share the record.
    CInterfaceCmdContainer(const CInterfaceCmdContainer& other) = default;
    CInterfaceCmdContainer& operator=(const CInterfaceCmdContainer& other) = default;
    virtual ~CInterfaceCmdContainer();

    CInterfaceCmd& GetCmd() { return *mCmd; }
    const CInterfaceCmd& GetCmd() const { return *mCmd; }
    // The number of containers sharing the record.
    long GetUseCount() const { return mCmd.use_count(); }

    // The process-wide holder, made on first use and destroyed at exit.
    static CInterfaceCmdContainer& GetShared();

private:
    std::shared_ptr<CInterfaceCmd> mCmd;
};
