// The INSTEON bridges: one wizard of each kind at a time, the broadcasts
// the shell hands on reach only the wizard or window that is open, the
// running mark goes however a run ends, and open windows are reached
// without being raised.

#include "foundation/CCError.h"
#include "foundation/Xml.h"
#include "model/elements/DeviceWrapper.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/AppShellQt.h"
#include "ui/shell/DialogBridges.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/WindowRegistry.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Registered during static initialisation, so it is in place before main starts the tests;
// googletest owns it from then on and nothing here may delete it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// One journal for every fake, so the order between two wizards shows as well as their calls. It
// outlives each test, which is why SetUp empties it.
std::vector<std::string> gJournal;

class FakeWizard : public IInsteonWizard
{
public:
    // run becomes the body of runModal, so a test decides what happens while the wizard is open;
    // name starts each journal line to tell two wizards apart.
    FakeWizard(std::string name, std::function<bool()> run)
        : mName(std::move(name))
        , mRun(std::move(run))
    {
    }
    bool runModal() override { return mRun(); }
    void releaseAll() override { gJournal.push_back(mName + " releaseAll"); }
    void handleSyncStateChange(std::uint16_t state, const CCString& deviceName) override
    {
        gJournal.push_back(mName + " sync " + std::to_string(state) + " " + deviceName.GetStdString());
    }
    void handleDeviceInitialized(const CXmlContainer&) override
    {
        gJournal.push_back(mName + " initialized");
    }
    void handleEnrollmentAddressReceived(std::uint64_t address) override
    {
        gJournal.push_back(mName + " address " + std::to_string(address));
    }
    void handleEnrollmentIdRequestReply(const CXmlContainer&) override
    {
        gJournal.push_back(mName + " reply");
    }

private:
    std::string mName;
    std::function<bool()> mRun;
};

class DialogBridgesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gJournal.clear();
        // The member is read when a wizard is made and copied into it: a test can reassign
        // defineRun or syncRun between runs, and a wizard already running keeps its own.
        SetInsteonWizardFactory([this](EInsteonWizard kind, CDeviceWrapper&) {
            const bool define = kind == EInsteonWizard::kDefine;
            return std::make_unique<FakeWizard>(define ? "define" : "sync", define ? defineRun : syncRun);
        });
    }
    // The factory holds this fixture's address, so it must go before the fixture does.
    void TearDown() override { SetInsteonWizardFactory({}); }

    // Every broadcast the core hands the shell.
    void Broadcast()
    {
        const CXmlContainer data(kXmlString, CCString("Data"), CCString("x"));
        shell.InsteonSyncStateChanged(4, CCString("Porch"));
        shell.InsteonEnrollmentAddressReceived(1193046);
        shell.InsteonEnrollmentIdRequestReply(data);
        shell.InsteonDeviceInitialized(data);
        shell.InsteonRawReadState(data);
        shell.InsteonRawWriteState(data);
    }

    CQtAppShell shell { [] {} };
    CDeviceWrapper device;
    std::function<bool()> defineRun = [] { return true; };
    std::function<bool()> syncRun = [] { return true; };
};

TEST_F(DialogBridgesTest, BroadcastsReachOnlyTheRunningWizards)
{
    Broadcast(); // nothing open: nothing happens
    EXPECT_TRUE(gJournal.empty());

    // Broadcast is called from inside runModal, while the sync wizard is open.
    syncRun = [&] {
        Broadcast();
        return true;
    };
    EXPECT_TRUE(CDialogInsteonLinkSync::RunModal(device));
    // Of the six broadcasts the sync wizard takes two; the address, the reply and both raw states
    // leave no line.
    EXPECT_EQ(
        gJournal, (std::vector<std::string> { "sync sync 4 Porch", "sync initialized", "sync releaseAll" }));

    // Both at once, each reached once, the define wizard first.
    gJournal.clear();
    // syncRun still broadcasts as set above, so the broadcasts go out at the inmost point, with
    // the define wizard open around the sync wizard.
    defineRun = [&] { return CDialogInsteonLinkSync::RunModal(device); };
    EXPECT_TRUE(CDialogInsteonDefine::RunModal(device));
    // The sync wizard is released first, as its RunModal returns inside the define wizard's run.
    EXPECT_EQ(gJournal,
        (std::vector<std::string> { "define sync 4 Porch", "sync sync 4 Porch", "define address 1193046",
            "define reply", "define initialized", "sync initialized", "sync releaseAll",
            "define releaseAll" }));
    EXPECT_FALSE(CDialogInsteonDefine::IsRunning());
    EXPECT_FALSE(CDialogInsteonLinkSync::IsRunning());
}

TEST_F(DialogBridgesTest, OneWizardOfAKindAtATimeAndTheMarkAlwaysGoes)
{
    struct Case
    {
        const char* name;
        bool define;
    };
    for (const Case& c : { Case { "define", true }, Case { "sync", false } }) {
        SCOPED_TRACE(c.name);
        auto run = [&] {
            return c.define ? CDialogInsteonDefine::RunModal(device)
                            : CDialogInsteonLinkSync::RunModal(device);
        };
        auto running = [&] {
            return c.define ? CDialogInsteonDefine::IsRunning() : CDialogInsteonLinkSync::IsRunning();
        };
        // A reference to the fixture's member, because that is where the factory looks for the
        // next run's body.
        std::function<bool()>& wizard = c.define ? defineRun : syncRun;

        // A second of the same kind is refused; the first runs on.
        std::string refused;
        // The refusal has to come before a wizard runs: a second one would get this same body and
        // call run again without end.
        wizard = [&] {
            try {
                run();
            } catch (const CCError& error) {
                refused = error.GetKind().GetStdString() + "|" + error.GetMessage().GetStdString();
            }
            // Returned as the outer run's result, so the EXPECT_TRUE below fails if the refusal
            // took the first wizard's mark away.
            return running();
        };
        EXPECT_TRUE(run());
        // Kind and message are joined with a bar; nothing after it means the message is empty.
        EXPECT_EQ(refused, "LowLevelBadParameterError|");

        // Aborted, then thrown out of: the mark goes, the controller is
        // released once, and the next run starts.
        gJournal.clear();
        wizard = [] { return false; };
        EXPECT_FALSE(run());
        wizard = []() -> bool { ThrowError(CCString(kInternalError), CCString("wizard failed")); };
        EXPECT_THROW(run(), CCError);
        EXPECT_FALSE(running());
        // One line for the aborted run and one for the throwing run; a double release would add a
        // third.
        EXPECT_EQ(gJournal,
            (std::vector<std::string> {
                std::string(c.name) + " releaseAll", std::string(c.name) + " releaseAll" }));
        wizard = [] { return true; };
        EXPECT_TRUE(run());
    }
}

TEST_F(DialogBridgesTest, WithoutAWizardNothingRuns)
{
    SetInsteonWizardFactory({});
    EXPECT_THROW(CDialogInsteonDefine::RunModal(device), CCError);
    EXPECT_FALSE(CDialogInsteonDefine::IsRunning());
}

// An open link-table or debug window, hidden behind the user's work.
class FakeToolWindow : public CWindowController,
                       public IInsteonLinksController,
                       public IInsteonDebugController
{
public:
    // The dialog is created but not shown, so a visible window at the end of the test means a
    // broadcast raised it.
    explicit FakeToolWindow(const char* name)
    {
        CreateDialogWindow(QString::fromUtf8(name));
        // The test hands the shell no pointer to this window: the registry entry under its name is
        // what a broadcast can find it by.
        RegisterWindowController(CCString(name), CCString(kMainWindowKey), this);
    }
    ~FakeToolWindow() override { releaseAll(); }
    void handleSyncStateChange(std::uint16_t state, const CCString& deviceName) override
    {
        gJournal.push_back("links " + std::to_string(state) + " " + deviceName.GetStdString());
    }
    void handleInsteonRawReadState(const CXmlContainer&) override { gJournal.push_back("debug read"); }
    void handleInsteonRawWriteState(const CXmlContainer&) override { gJournal.push_back("debug write"); }
};

TEST_F(DialogBridgesTest, OpenToolWindowsGetTheirBroadcastsWithoutBeingRaised)
{
    FakeToolWindow links(kInsteonLinksWindowName);
    FakeToolWindow debug(kInsteonDebugWindowName);
    Broadcast();
    // Both windows implement both interfaces, so three lines rather than six show that each
    // broadcast went by the window's name.
    EXPECT_EQ(gJournal, (std::vector<std::string> { "links 4 Porch", "debug read", "debug write" }));
    EXPECT_FALSE(links.window()->isVisible());
    EXPECT_FALSE(debug.window()->isVisible());
}

} // namespace
