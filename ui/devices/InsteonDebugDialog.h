#pragma once

// The INSTEON debug window: an engineering window for the power-line
// interface and the modules behind it. Every button sends one server command
// without waiting (raw memory reads and writes, raw two-byte commands, the
// server's interface tests, pings, link databases, linking mode); the server
// reports raw reads and writes through the "InsteonRawReadState" and
// "InsteonRawWriteState" broadcasts, which the shell forwards here. A few
// server debug options are switched at once. The fields are remembered as
// server preferences, saved when the window closes.
//
// Hexadecimal fields take only whole hexadecimal numbers that fit the field
// (one byte, or two for a memory address); bytes to write must be whole
// hexadecimal bytes, or nothing is sent. The raw write, the tests that write
// and the commands that clear or rewrite link tables ask first.
//
// The window belongs to the connection it opened on: when that ends it
// closes without saving. The linking mode it started ends with it, however
// the window ends, unless its 60 seconds are up or another window's mode
// replaced it. One window at most (the window registry:
// "InsteonDebugDialog", kMainWindowKey). Main thread only.

#include "foundation/CCString.h"
#include "ui/devices/InsteonLinkingMode.h"
#include "ui/kit/WindowController.h"
#include "ui/shell/DialogBridges.h"

#include <QString>

#include <cstdint>
#include <optional>

class CXmlContainer;
class QPushButton;
struct SAlert;

// Whole hexadecimal numbers of 1 to maxDigits digits; nullopt for anything else.
std::optional<std::uint64_t> ParseHexField(const QString& text, int maxDigits);
// Bytes to write: hexadecimal byte pairs, optionally separated by white
// space ("0A1F FF"); false for an empty text or anything else.
bool IsHexByteStream(const QString& text);

// What the window asks before a command that clears, rewrites or writes
// into a device's memory: the action's title and Cancel. It cannot be undone.
SAlert InsteonDebugQuestion(const QString& message, const QString& information, const QString& okTitle);

class InsteonDebugDialogController : public CWindowController, public IInsteonDebugController
{
    Q_OBJECT

public:
    // Brings the open window forward or opens one; true. Failures are logged.
    static bool showDebugWindow();
    // The open window, brought forward; null when none is open.
    static InsteonDebugDialogController* getActiveController();

    // Reads the saved fields and options from the server (a failure throws).
    InsteonDebugDialogController();
    ~InsteonDebugDialogController() override;

    // ---- keys ------------------------------------------------------------------------
    bool targetRemoteModule() const { return mTargetRemoteModule; }
    std::uint64_t instnAddress() const { return mInstnAddress; }
    std::uint64_t memoryAddress() const { return mMemoryAddress; }
    std::uint64_t byteCount() const { return mByteCount; }
    const QString& byteStream() const { return mByteStream; }
    int currentStateIndex() const { return mCurrentStateIndex; }

    // ---- actions -----------------------------------------------------------------------
    void showInterfaceClockTime();
    void syncInterfaceClockTime();
    void startLinkingMode();
    void stopLinkingMode();
    void broadcastSetButton();
    void clearPowerLincApp();
    void clearPowerLincLinks();
    void readPowerLincLinks();
    void syncPowerLincLinks();
    void pingDevice();
    void sendIdRequest();
    void readLowMem();
    void readRawLinks();
    void clearRawLinks();
    void pushBytes();
    void fetchBytes();
    void sendRawCommand();
    void pushBytesTest();
    void fetchBytesTest();
    void maskBytesTest();
    void testAll();
    void remotePeekPokeTest();
    void closeHit();
    void windowShouldClose() override;

    void handleInsteonRawReadState(const CXmlContainer& data) override;
    void handleInsteonRawWriteState(const CXmlContainer& data) override;

protected:
    const KeyDependencies& DependentKeys() const override;
    void ReleaseParts() override;

private:
    void _ReadFields();
    void _DefineKeys();
    void _BuildWindow();
    void _SetHexByte(int shift, const QVariant& value, const char* key);
    void _SetState(int state);
    // Sends after the user agreed (a sheet on the window).
    void _Confirm(const QString& message, const QString& information, const QString& okTitle,
        std::function<void()> send);
    // A command with a plain text, or the address in decimal.
    void _Send(const char* command, const CCString& text, const char* context);
    void _SendToAddress(const char* command, const char* context);
    void _RunDebugTest(const char* test, std::uint64_t address, std::uint64_t argument, const char* context);
    CXmlContainer _RawMemoryData() const;
    // The live options of the "PowerLincV2" dictionary.
    void _SetPowerLincOption(const char* key, const QVariant& value, const char* context);

    int mCurrentStateIndex = 0;
    bool mTargetRemoteModule = true;
    std::uint64_t mInstnAddress = 0;
    std::uint64_t mMemoryAddress = 0;
    std::uint64_t mByteCount = 0;
    QString mByteStream;
    std::uint64_t mRawCommandByte1 = 0;
    std::uint64_t mRawCommandByte2 = 0;
    QString mRawExtendedData;
    bool mForcePeekPokeLinking = false;
    bool mAllowAnyPowerLincVers = false;
    int mAdditionalCommandDelay = 0;
    bool mLLIODebugLogging = false;
    CInsteonLinkingMode mLinking;
};
