/*
 * Runs modal file panels and hands the chosen paths back as CCString. An instance registers itself
 * as the current chooser for its lifetime. Both panels build a QFileDialog from the options, tie
 * it to the connection and run it through the alert service; a cancelled panel gives an empty
 * result.
 */
#include "ui/kit/FileChooser.h"

#include "platform/StringBridge.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/ConnectionBound.h"

#include <QFileDialog>
#include <QStringList>

namespace {

// Each string is one entry of the dialog's filter list: "png" and "jpg" with others allowed give
// "*.png *.jpg" and then "*". Without extensions "*" is added whatever allowOthers says, so the
// list is never empty.
QStringList _NameFilters(const std::vector<CCString>& extensions, bool allowOthers)
{
    QStringList filters;
    if (!extensions.empty()) {
        QStringList patterns;
        for (const CCString& extension : extensions)
            patterns << QStringLiteral("*.") + ToQString(extension);
        filters << patterns.join(QLatin1Char(' '));
    }
    if (extensions.empty() || allowOthers)
        filters << QStringLiteral("*");
    return filters;
}

} // namespace

CQtFileChooser::CQtFileChooser()
{
    mPrevious = SetFileChooser(this);
}

CQtFileChooser::~CQtFileChooser()
{
    // Each chooser puts back the one it found, so nested choosers must go in the reverse order of
    // their making.
    SetFileChooser(mPrevious);
}

std::vector<CCString> CQtFileChooser::ChooseFilesToOpen(const SOpenPanelOptions& options)
{
    QFileDialog dialog(nullptr, ToQString(options.title), ToQString(options.startFolder));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Folders are offered only when files are not; a request for both gets a file mode. Multiple
    // selection counts for files only.
    if (options.canChooseFolders && !options.canChooseFiles)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(
            options.allowMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(_NameFilters(options.allowedExtensions, options.allowOtherFileTypes));
    if (!options.prompt.IsEmpty())
        dialog.setLabelText(QFileDialog::Accept, ToQString(options.prompt));
    // A file chosen for one database is no answer for another.
    EndWithConnection(dialog);
    std::vector<CCString> chosen;
    if (GetAlertService().RunDialog(dialog) != QDialog::Accepted)
        return chosen;
    for (const QString& path : dialog.selectedFiles())
        chosen.push_back(FromQString(path));
    return chosen;
}

CCString CQtFileChooser::ChooseFileToSave(const SSavePanelOptions& options)
{
    QFileDialog dialog(nullptr, ToQString(options.title), ToQString(options.startFolder));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(_NameFilters(options.allowedExtensions, options.allowOtherFileTypes));
    // The first extension completes a name typed without one: "report" becomes "report.csv" when
    // "csv" leads the list.
    if (!options.allowedExtensions.empty())
        dialog.setDefaultSuffix(ToQString(options.allowedExtensions.front()));
    dialog.selectFile(ToQString(options.defaultName));
    if (!options.prompt.IsEmpty())
        dialog.setLabelText(QFileDialog::Accept, ToQString(options.prompt));
    EndWithConnection(dialog);
    // The list is checked even after acceptance, because front() below needs an entry.
    if (GetAlertService().RunDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return CCString();
    return FromQString(dialog.selectedFiles().front());
}
