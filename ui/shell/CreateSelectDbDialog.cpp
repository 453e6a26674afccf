#include "ui/shell/CreateSelectDbDialog.h"

#include "client/AppCore.h"
#include "client/Folders.h"
#include "foundation/CCError.h"
#include "foundation/FileRef.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

CreateSelectDbDialogController::CreateSelectDbDialogController(CCString* result, IFolderDialogHost* host)
    : _aliasStr(result)
    , mHost(host)
{
    QDialog* window = CreateDialogWindow(QStringLiteral("CreateSelectDbDialog"));
    window->setWindowTitle(QStringLiteral("Orvane Database"));
    auto* layout = new QVBoxLayout(window);
    auto* message = new QLabel(QStringLiteral("The Orvane Server could not load its database file."), window);
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* explanation = new QLabel(QStringLiteral("Create a new, empty database, or select an existing "
                                                  "database file for the server to use."),
        window);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    layout->addWidget(message);
    layout->addWidget(explanation);

    mCancel = new QPushButton(QStringLiteral("Cancel"), window);
    mCancel->setObjectName(QStringLiteral("cancel"));
    mSelectExisting = new QPushButton(QStringLiteral("Select Existing…"), window);
    mSelectExisting->setObjectName(QStringLiteral("selectExisting"));
    mCreateNew = new QPushButton(QStringLiteral("Create New…"), window);
    mCreateNew->setObjectName(QStringLiteral("createNew"));
    mCreateNew->setDefault(true);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(mCancel);
    buttons->addStretch(1);
    buttons->addWidget(mSelectExisting);
    buttons->addWidget(mCreateNew);
    layout->addLayout(buttons);

    QObject::connect(mCreateNew, &QPushButton::clicked, this, [this] { createNewHit(); });
    QObject::connect(mSelectExisting, &QPushButton::clicked, this, [this] { selectExistingHit(); });
    QObject::connect(mCancel, &QPushButton::clicked, this, [this] { cancelHit(); });
}

bool CreateSelectDbDialogController::runDialogModalFor(CCString* result, IFolderDialogHost* host)
{
    std::unique_ptr<CreateSelectDbDialogController> controller(
        new CreateSelectDbDialogController(result, host));
    struct StRelease
    {
        CreateSelectDbDialogController& c;
        ~StRelease() { c.releaseAll(); }
    } release { *controller };
    return controller->runModal();
}

IFolderDialogHost& CreateSelectDbDialogController::_Host() const
{
    return mHost ? *mHost : CAppCore::GetFolderDialogHost();
}

void CreateSelectDbDialogController::_Finish(CFileRef& file)
{
    if (_aliasStr && !file.GetPath().IsEmpty() && file.Exists())
        *_aliasStr = file.GetAliasData();
    // Also after a cancelled panel: the caller then keeps its text.
    stopModal();
}

void CreateSelectDbDialogController::createNewHit()
{
    try {
        commitEditing();
        CFileRef file = CreateNewDatabaseFile(_Host());
        _Finish(file);
    } catch (...) {
        LogCurrentException(CCString("createNewHit"));
    }
}

void CreateSelectDbDialogController::selectExistingHit()
{
    try {
        commitEditing();
        CFileRef file = ChooseDatabaseFile(_Host());
        _Finish(file);
    } catch (...) {
        LogCurrentException(CCString("selectExistingHit"));
    }
}

void CreateSelectDbDialogController::cancelHit()
{
    try {
        abortModal();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
}
