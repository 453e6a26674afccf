#pragma once

// The option dialogs of the built-in interfaces: PowerLinc V2, PowerLinc
// modem, Lynx and X10 RF. Each edits one dictionary of the server's
// preferences: read when it opens, and on OK read again, given only the
// dialog's own keys and written back whole, so keys other windows own
// survive. The PowerLinc dialogs also send maintenance commands at once;
// the destructive ones (reset, clearing the links) ask first. One window of
// each, bound to its connection; Cancel writes nothing.
//
// Main thread only.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "ui/devices/PreferencesDialogQueue.h"
#include "ui/kit/WindowController.h"

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

class QFormLayout;
class QVBoxLayout;
struct SAlert;

// What a PowerLinc dialog asks before a maintenance command that cannot be
// undone: the question given, Continue and Cancel.
SAlert InterfaceMaintenanceQuestion(const char* question);

class CInterfaceOptionsDialog : public CWindowController, public ICancelHit
{
    Q_OBJECT

public:
    // Brings the open window of the kind forward or opens one; always true,
    // a failed opening (logged) shows nothing.
    template <class T> static bool openDialogFor();

    // Writes the window's preferences, waiting for the server without the
    // window waiting: it closes once they are written, and stays open with
    // the server's message when they are refused.
    void okHit();
    void cancelHit() override;
    // OK's writes were sent and not all answered yet (the window's "isSaving").
    bool isCommitting() const { return mQueue.IsRunning(); }
    bool HasUnsavedEdits() const override;
    void SaveEdits() override { okHit(); }

    const CCString& windowName() const { return mWindowName; }
    const CCString& prefKey() const { return mPrefKey; }

protected:
    CInterfaceOptionsDialog(const char* windowName, const char* prefKey);
    // The dictionary as the server holds it now; a missing one reads empty.
    CXmlDict _ReadDict() const;
    using TCommands = std::vector<CWaitedCommandQueue::SCommand>;
    // What OK writes before the window's dictionary.
    virtual void _WriteFirst(TCommands&) const { }
    virtual void _WriteInto(CXmlDict& dict) const = 0;
    // A window with a form; the subclass adds its rows, then _FinishWindow.
    QFormLayout* _StartWindow(const QString& title);
    void _FinishWindow();
    // A check box bound to a bool member.
    void _AddCheck(QFormLayout* form, const QString& title, const std::string& key, bool& field);
    // A maintenance button; with a question, only after the user confirms it.
    void _AddCommandButton(const QString& title, const char* name, const char* command,
        const char* question = nullptr, const char* data = "");
    void _AddButton(const QString& title, const char* name, std::function<void()> action);
    // Sends the command (no wait) unless the question is declined.
    void _SendMaintenance(const char* context, const char* command, const char* question, const char* data);

    QVBoxLayout* mColumn = nullptr;
    QVBoxLayout* mCommands = nullptr;

private:
    static void _Open(const CCString& windowName, const std::function<CInterfaceOptionsDialog*()>& make);
    // What OK would write of the window's own values, as text.
    std::string _EditedState() const;

    CCString mWindowName;
    std::string mOpenedState;
    CCString mPrefKey;
    CWaitedCommandQueue mQueue { this };
};

class PowerLincV2OptionsDialogController : public CInterfaceOptionsDialog
{
    Q_OBJECT
public:
    static constexpr char kWindowName[] = "PowerLincV2OptionsDialog";
    PowerLincV2OptionsDialogController();

    bool reportAllNaks = false;
    bool alwaysDoGroupCleanups = false;
    bool bypassSaladSync = false;
    bool disableInterfaceDstCalcs = false;
    bool autoUploadLogic = false;

protected:
    void _WriteFirst(TCommands& commands) const override;
    void _WriteInto(CXmlDict& dict) const override;
};

class PowerLincModemOptionsDialogController : public CInterfaceOptionsDialog
{
    Q_OBJECT
public:
    static constexpr char kWindowName[] = "PowerLincModemOptionsDialog";
    PowerLincModemOptionsDialogController();

    bool reportAllNaks = false;
    bool alwaysDoGroupCleanups = false;

protected:
    void _WriteInto(CXmlDict& dict) const override;
};

class LynxOptionsDialogController : public CInterfaceOptionsDialog
{
    Q_OBJECT
public:
    static constexpr char kWindowName[] = "LynxOptionsDialog";
    LynxOptionsDialogController();

    // Per cent, 0 to 100, shown for the stored 0 to 255.
    int xmitStrength() const { return mXmitStrength; }
    void setXmitStrength(int percent);
    int rcvrSensitivity() const { return mRcvrSensitivity; }
    void setRcvrSensitivity(int percent);
    bool xmitOn3Phases = false;

    static int PercentOfStored(std::uint64_t stored);
    static std::uint16_t StoredOfPercent(double percent);

protected:
    void _WriteInto(CXmlDict& dict) const override;

private:
    int mXmitStrength = 0;
    int mRcvrSensitivity = 0;
};

class X10RfOptionsDialogController : public CInterfaceOptionsDialog
{
    Q_OBJECT
public:
    static constexpr char kWindowName[] = "X10RfOptionsDialog";
    X10RfOptionsDialogController();

    // "HC" and the wire code of house index 0 (A) to 15 (P).
    static CCString HouseKey(int index);

    bool logCorruptCommands = false;
    // Per house index: the wire code it maps to, and its two flags.
    std::array<std::uint16_t, 16> houseCodeMap {};
    std::array<bool, 16> enabled {};
    std::array<bool, 16> retransmit {};

protected:
    void _WriteInto(CXmlDict& dict) const override;
};

template <class T> bool CInterfaceOptionsDialog::openDialogFor()
{
    _Open(CCString(T::kWindowName), [] { return new T(); });
    return true;
}
