// The open and save panels on QFileDialog, run through the alert service and
// ended with their connection.

#include "client/ConnectionEpoch.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/FileChooser.h"

#include <QFileDialog>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

TEST(FileChooser, PanelsAnswerTheChosenPathOrNothing)
{
    CScriptedAlertService alerts;
    CQtFileChooser chooser;
    ASSERT_EQ(GetFileChooser(), &chooser);
    const auto folder = std::filesystem::temp_directory_path() / "orvane-file-chooser";
    std::filesystem::create_directories(folder);
    const auto file = folder / "Home.orvaDb";
    std::ofstream(file) << "x";

    SOpenPanelOptions open;
    open.startFolder = CCString(folder.string());
    open.allowedExtensions = { CCString("orvaDb") };
    std::string filters;
    alerts.dialogHandler = [&](QDialog& dialog) {
        auto& panel = static_cast<QFileDialog&>(dialog);
        filters = panel.nameFilters().join(QLatin1Char('|')).toStdString();
        panel.selectFile(QStringLiteral("Home.orvaDb"));
        return int(QDialog::Accepted);
    };
    const std::vector<CCString> chosen = chooser.ChooseFilesToOpen(open);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], file.string());
    EXPECT_EQ(filters, "*.orvaDb");

    alerts.dialogHandler = [](QDialog&) { return int(QDialog::Rejected); };
    EXPECT_TRUE(chooser.ChooseFilesToOpen(open).empty());

    SSavePanelOptions save;
    save.startFolder = CCString(folder.string());
    save.defaultName = CCString("Cabin");
    save.allowedExtensions = { CCString("orvaDb") };
    alerts.dialogHandler = [](QDialog&) { return int(QDialog::Accepted); };
    EXPECT_EQ(chooser.ChooseFileToSave(save), (folder / "Cabin.orvaDb").string());
    std::filesystem::remove_all(folder);
}

// A panel opened on one connection gives no answer once the connection ended
// (a switched database, a reload), whatever was chosen in it, also when it is
// accepted after that (its own question answered late).
TEST(FileChooser, PanelsEndWithTheirConnectionAndAnswerNothing)
{
    CScriptedAlertService alerts;
    CQtFileChooser chooser;
    for (const bool acceptedLate : { false, true }) {
        SCOPED_TRACE(acceptedLate ? "accepted after the end" : "chosen before the end");
        alerts.dialogHandler = [acceptedLate](QDialog& dialog) {
            static_cast<QFileDialog&>(dialog).selectFile(QStringLiteral("/tmp/Cabin.orvaDb"));
            dialog.setResult(QDialog::Accepted);
            AdvanceConnectionEpoch(EConnectionEpochCause::kDatabaseSwitched);
            if (acceptedLate)
                dialog.done(QDialog::Accepted);
            return dialog.result();
        };
        EXPECT_TRUE(chooser.ChooseFilesToOpen(SOpenPanelOptions()).empty());
        EXPECT_TRUE(chooser.ChooseFileToSave(SSavePanelOptions()).IsEmpty());
    }
}

} // namespace
