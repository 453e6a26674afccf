// The e-mail trigger panel reads the server's Boolean preferences as
// Booleans, whatever words the server writes them with.

#include "foundation/Xml.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "ui/editors/TriggerDialogController.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using ui_test::RunUntil;

// Stores a true CheckEmail preference on the test server in each of four Boolean spellings, opens
// a trigger editor on one existing trigger each time, and checks the e-mail text it shows. The Qt
// environment is registered during static initialisation, so it is set up before the test body
// creates an editor.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

class TriggerEmailPrefsTest : public step_test::DemoHouseTest
{
};

TEST_F(TriggerEmailPrefsTest, BooleanPreferencesAreReadWhateverTheirWords)
{
    const std::uint64_t id = IdOf(3, "Alarm Email");
    ASSERT_NE(id, 0u);
    for (const TXmlBoolSubtype words : { kXmlBoolTrueFalse, kXmlBoolOnOff, kXmlBoolYesNo, kXmlBoolOneZero }) {
        SCOPED_TRACE(static_cast<int>(words));
        CXmlContainer check(kXmlBool, CCString("CheckEmail"), CCString());
        check.SetBool(true, words);
        server->SetPref(check);
        auto* editor = new TriggerDialogController(id, CCString("Edit Trigger"), 0);
        editor->SetSelfOwned();
        // The text is waited for, up to five seconds, because the prefix check below would fail on
        // a string still empty.
        ASSERT_TRUE(RunUntil([&] { return !editor->emailSettingsInfoStr().isEmpty(); }, 5s));
        EXPECT_TRUE(editor->emailSettingsInfoStr().startsWith(QStringLiteral("Emails on POP server")))
            << editor->emailSettingsInfoStr().toStdString();
        editor->releaseAll();
    }
    // Runs once, after all four editors have been released.
    FlushReleasedControllers();
}

} // namespace
