#pragma once

// The settings windows of the two built-in interfaces: the power-line
// (INSTEON/X10) interface and the X10 RF receiver. Each chooses its hardware
// type and serial port (from the server's list of /dev/tty* ports), opens its
// type's option dialog, and on OK writes its preferences, in order, then asks
// the server to apply them. Two interfaces never share a port: OK first
// checks the port, and on a port that is missing or taken by the other,
// enabled interface shows the collision sheet and writes nothing ("ShowLLIO"
// follows only a passed check). OK waits for the server without the window
// waiting: the window closes once every preference was written, and stays
// open with the server's message when one is refused. One window of each,
// bound to its connection; Cancel writes nothing.
//
// Main thread only.

#include "foundation/CCString.h"
#include "ui/devices/PreferencesDialogQueue.h"
#include "ui/kit/WindowController.h"

#include <QString>

#include <utility>
#include <vector>

class QComboBox;
class QFormLayout;

class CInterfaceSettingsDialog : public CWindowController, public ICancelHit
{
    Q_OBJECT

public:
    // The placeholders that stand for no usable port.
    static const QString kNoPortSelected; // "- no port selected -"
    static const QString kPortNotFound; // "- port not found"

    void okHit();
    void cancelHit() override;
    void helpHit();
    // OK's writes were sent and the server has not answered every one yet
    // (the window's "isSaving").
    bool isCommitting() const { return mQueue.IsRunning(); }
    bool HasUnsavedEdits() const override;
    void SaveEdits() override { okHit(); }
    // The collision sheet ("ErrSerialPortCollision").
    void showSerialPortErrorSheet();

    QComboBox* portPopUp() const { return mPortPopUp; }
    QString portName() const { return mPortName; }
    void setPortName(const QString& name);
    int typeTag() const { return mTypeTag; }
    virtual void setTypeTag(int tag);
    bool showLLIO() const { return mShowLLIO; }
    virtual bool usesSerialPort() const = 0;
    virtual bool hasOptions() const = 0;
    // Opens the type's option dialog; nothing for a type without options.
    virtual void openOptions() = 0;

protected:
    CInterfaceSettingsDialog(const char* windowName, const char* portPref, const char* otherPortPref,
        const char* otherEnabledPref, const char* typePref);
    // The port list and the stored port, read when the window opens.
    void _ReadPorts();
    QFormLayout* _StartWindow(const QString& title, const std::vector<std::pair<int, QString>>& types);
    void _FinishWindow();
    using TCommands = std::vector<CWaitedCommandQueue::SCommand>;
    // What a passed check writes after the port and the type.
    virtual void _WriteMore(TCommands&) { }
    // What a passed check writes after the type.
    virtual void _WriteLast(TCommands&) { }
    // The port check of OK: true when the port may be used.
    bool _PortPasses() const;
    // What the window would write, to tell an edit.
    virtual QString _EditedState() const;

    QString mPortName;
    int mTypeTag = 0;
    bool mShowLLIO = false;

private:
    const char* mPortPref;
    const char* mOtherPortPref;
    const char* mOtherEnabledPref;
    const char* mTypePref;
    QComboBox* mPortPopUp = nullptr;
    QString mOpenedState;
    CWaitedCommandQueue mQueue { this };
};

struct SAlert;
// What the INSTEON/X10 window asks when a USB interface lacks its driver:
// Get Driver or No Thanks.
SAlert FtdiDriverQuestion();

class InsteonX10DialogController : public CInterfaceSettingsDialog
{
    Q_OBJECT
public:
    static constexpr char kWindowName[] = "InsteonX10ConfigWindow";
    // Brings the window forward or opens it; the flag replaces the window's
    // enable-on-OK flag; with the second, the collision sheet shows over it.
    static bool openDialog(bool enableWhenClosed, bool showPortError);

    InsteonX10DialogController();

    // Type 6 also asks the server whether the USB serial driver is installed.
    void setTypeTag(int tag) override;
    bool usesSerialPort() const override { return (mTypeTag | 2) != 7; }
    bool hasOptions() const override { return mTypeTag == 2 || mTypeTag == 5 || mTypeTag == 6 || mTypeTag == 7; }
    void openOptions() override;
    bool x10CoalesceFunctions() const { return mCoalesce; }
    bool shouldEnableWhenClosed() const { return mEnableWhenClosed; }
    void setShouldEnableWhenClosed(bool enable) { mEnableWhenClosed = enable; }

protected:
    void _WriteMore(TCommands& commands) override;
    void _WriteLast(TCommands& commands) override;
    QString _EditedState() const override;

private:
    void _CheckDriver();
    bool mCoalesce = false;
    bool mEnableWhenClosed = false;
    bool mOpening = true;
};

class X10RFDialogController : public CInterfaceSettingsDialog
{
    Q_OBJECT
public:
    static constexpr char kWindowName[] = "X10RFConfigWindow";
    static bool openDialog(bool showPortError);

    X10RFDialogController();

    bool usesSerialPort() const override { return true; }
    bool hasOptions() const override { return true; }
    void openOptions() override;
};
