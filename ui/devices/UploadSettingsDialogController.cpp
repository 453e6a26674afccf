/*
 * Shows the server's list of uploadable elements as a table of ticks and turns the changed ticks
 * into server commands. The constructor fetches the list, keeps it twice (mOrig as received,
 * mEdited for the user's ticks) and builds the window. The table model holds no data of its own:
 * it reads mEdited through entries(), and a tick goes back through setUserWantsToUpload, which
 * tells the model to repaint the row. Save and Upload both end in _updateElemUploadSettings, which
 * compares the two lists index by index, so they must keep the same length and order. The commands
 * then run through mQueue, whose running state is what kSavingKey reports.
 */
#include "ui/devices/UploadSettingsDialogController.h"

#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/elements/ListElem.h"
#include "ui/kit/Alerts.h"
#include "platform/StringBridge.h"
#include "ui/kit/WindowRegistry.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr std::uint32_t kUploadTimeoutSec = 60;

CCString CompatLabel(const UploadSettingsDialogController::SEntry& entry)
{
    if (entry.isSubElem)
        return CCString();
    switch (entry.compatRank) {
    case 0:
        return CCString("good");
    case 1:
        return CCString("okay");
    case 2:
        return CCString("poor");
    default:
        return CCString("???");
    }
}

// Builds the element's entry in the form the comparison in _updateElemUploadSettings reads.
// IsSubElem can be a constant false because that method skips sub-entries before it calls here.
CXmlDict ElemDict(const UploadSettingsDialogController::SEntry& entry)
{
    CXmlDict dict(CCString("Elem"));
    dict["Type"].SetString(entry.type);
    dict["ElemID"].SetULong(entry.elemId);
    dict["NameDesc"].SetString(entry.nameDesc);
    dict["UserWantsToUpload"].SetBool(entry.userWantsToUpload);
    dict["IsSubElem"].SetBool(false);
    return dict;
}

} // namespace

// The table: the tick, the name (sub-entries indented) and the fit.
class CUploadSettingsRows : public QAbstractTableModel
{
public:
    // Keeps a reference, so the dialog must outlive the model's last use. No rows are copied: what
    // the view paints is whatever entries() holds at that moment.
    explicit CUploadSettingsRows(UploadSettingsDialogController& dialog)
        : mDialog(dialog)
    {
    }
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(mDialog.entries().size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        static const char* const kTitles[] = { "Upload", "Schedule or Trigger", "Compatibility" };
        return QString::fromLatin1(kTitles[section]);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is not range-checked here; it relies on indexes coming from this model, whose
        // rowCount is the size of the same vector. That vector is filled before the model exists
        // and does not change length afterwards.
        const auto& entry = mDialog.entries()[static_cast<std::size_t>(index.row())];
        if (index.column() == 0 && role == Qt::CheckStateRole && !entry.isSubElem)
            return entry.userWantsToUpload ? Qt::Checked : Qt::Unchecked;
        if (role != Qt::DisplayRole)
            return QVariant();
        if (index.column() == 1)
            return (entry.isSubElem ? QStringLiteral("    ") : QString()) + ToQString(entry.nameDesc);
        if (index.column() == 2)
            return ToQString(entry.compatLabel);
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // A sub-entry gets no check box flag, matching data(), which returns no check state for
        // it, and setUserWantsToUpload, which ignores it.
        if (index.column() == 0 && !mDialog.entries()[static_cast<std::size_t>(index.row())].isSubElem)
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (index.column() != 0 || role != Qt::CheckStateRole)
            return false;
        // The model changes nothing itself. The dialog stores the tick and calls RowChanged, so a
        // tick set from code repaints the same way as one set by a click.
        mDialog.setUserWantsToUpload(
            static_cast<std::size_t>(index.row()), value.toInt() == static_cast<int>(Qt::Checked));
        return true;
    }
    // Covers the whole row: with three columns the range runs from column 0 to column 2.
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount(QModelIndex()) - 1)); }

private:
    UploadSettingsDialogController& mDialog;
};

const CCString& UploadSettingsDialogController::WindowName()
{
    static const CCString kName("UploadSettingsDialog");
    return kName;
}

bool UploadSettingsDialogController::openDialogFor()
{
    try {
        // An open dialog is shown again instead of building a second one, so no new list is
        // fetched and the ticks already made stay.
        if (FindAndShowWindow(WindowName(), CCString(kMainWindowKey)))
            return true;
        auto* dialog = new UploadSettingsDialogController();
        dialog->SetSelfOwned();
        // Registered only after the constructor has returned. If fetching the list throws, nothing
        // has been registered or shown, and the catch below just logs.
        RegisterWindowController(WindowName(), CCString(kMainWindowKey), dialog);
        dialog->showWindow();
    } catch (...) {
        LogCurrentException(CCString("openDialogFor"));
    }
    return true;
}

UploadSettingsDialogController::UploadSettingsDialogController()
{
    const CXmlDict reply = CDatabaseClient::GetCurrent()->GetInterfaceUploadSettings();
    const CXmlContainer& list = reply.Get("CompatList");
    // A reply whose CompatList is not a vector leaves both lists empty, and the dialog opens with
    // an empty table.
    if (list.IsVector())
        for (const CXmlContainer& item : list.GetVector()) {
            // Items that are not dictionaries are passed over. Since mEdited is copied from mOrig
            // afterwards, the two lists still match.
            if (!item.IsDict())
                continue;
            const CXmlDict& dict = item.GetDict();
            SEntry entry;
            entry.type = dict.GetValue(CCString("Type"));
            entry.elemId = dict.GetULong(CCString("ElemID"));
            entry.nameDesc = dict.GetValue(CCString("NameDesc"));
            entry.userWantsToUpload = dict.GetBool(CCString("UserWantsToUpload"));
            entry.isSubElem = dict.GetBool(CCString("IsSubElem"));
            entry.compatRank = dict.Get("CompatRank").GetLong();
            entry.compatLabel = CompatLabel(entry);
            mOrig.push_back(entry);
        }
    // Copied once the list is complete, which gives both lists the same length and order. The
    // label is copied along with each entry, so CompatLabel runs once per element.
    mEdited = mOrig;
    mInterfaceTypeStr = reply.GetValue(CCString("InterfaceTypeStr"));
    mInterfaceErrStr = reply.GetValue(CCString("InterfaceErrStr"));
    // Defined before the window is built. The getter asks the queue each time, so there is no
    // separate flag to keep in step, but each change of the queue's state has to be announced with
    // NotifyChanged.
    DefineKey(kSavingKey, [this] { return QVariant(mQueue.IsRunning()); });
    _BuildWindow();
    BindToConnection();
}

bool UploadSettingsDialogController::HasUnsavedEdits() const
{
    // Compares the ticks and nothing else, as they are all the user can change. Ticking a row and
    // unticking it again therefore counts as no edit.
    if (IsReleased())
        return false;
    for (std::size_t i = 0; i < mOrig.size() && i < mEdited.size(); ++i)
        if (mOrig[i].userWantsToUpload != mEdited[i].userWantsToUpload)
            return true;
    return false;
}

UploadSettingsDialogController::~UploadSettingsDialogController() = default;

void UploadSettingsDialogController::_BuildWindow()
{
    QDialog* window = CreateDialogWindow(QStringLiteral("UploadSettingsDialog"));
    window->setWindowTitle(QStringLiteral("Interface Upload Settings"));
    auto* column = new QVBoxLayout(window);
    auto* intro = new QLabel(
        QStringLiteral("Choose the schedules and triggers to upload into the interface's memory."), window);
    intro->setWordWrap(true);
    column->addWidget(intro);
    if (!mInterfaceTypeStr.IsEmpty()) {
        auto* type = new QLabel(QStringLiteral("Interface: ") + ToQString(mInterfaceTypeStr), window);
        type->setObjectName(QStringLiteral("interfaceTypeStr"));
        // The text comes from the server, so it is shown literally; the label would otherwise
        // guess whether it is rich text and interpret markup in it.
        type->setTextFormat(Qt::PlainText);
        column->addWidget(type);
    }
    if (!mInterfaceErrStr.IsEmpty()) {
        auto* error = new QLabel(ToQString(mInterfaceErrStr), window);
        error->setObjectName(QStringLiteral("interfaceErrStr"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #d9000d"));
        column->addWidget(error);
    }
    mRows = new CUploadSettingsRows(*this);
    // The window owns the model, so the model is deleted with it; mRows is a plain pointer that
    // deletes nothing.
    mRows->setParent(window);
    mTable = new QTableView(window);
    mTable->setObjectName(QStringLiteral("uploadSettingsTable"));
    mTable->setAccessibleName(QStringLiteral("Schedules and triggers"));
    mTable->setModel(mRows);
    mTable->verticalHeader()->hide();
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    mTable->resizeColumnToContents(0);
    column->addWidget(mTable, 1);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    auto* save = new QPushButton(QStringLiteral("Save"), window);
    auto* upload = new QPushButton(QStringLiteral("Upload"), window);
    upload->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    buttons->addWidget(upload);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
    connect(save, &QPushButton::clicked, this, [this] { saveSettingsHit(); });
    connect(upload, &QPushButton::clicked, this, [this] { uploadHit(); });
    window->resize(560, 420);
}

void UploadSettingsDialogController::setUserWantsToUpload(std::size_t row, bool upload)
{
    // Called by the model and open to other callers, so the row is checked here. A row past the
    // end or a sub-entry leaves the list unchanged.
    if (row >= mEdited.size() || mEdited[row].isSubElem)
        return;
    mEdited[row].userWantsToUpload = upload;
    if (mRows)
        mRows->RowChanged(static_cast<int>(row));
}

void UploadSettingsDialogController::_updateElemUploadSettings(bool upload)
{
    // Checked before the loop below, which uses one index for both lists and would otherwise read
    // past the end of the shorter one.
    if (mOrig.size() != mEdited.size())
        ThrowError(CCString("CountMismatchError"), CCString("_origArray count must match _elemArray count"));
    CXmlVector oldList(CCString("UploadSettings"));
    CXmlVector newList(CCString("UploadSettings"));
    for (std::size_t i = 0; i < mOrig.size(); ++i) {
        const SEntry& received = mOrig[i];
        const SEntry& edited = mEdited[i];
        // Only sub-entries stay out: an entry without the flag is one of its own.
        if (received.isSubElem)
            continue;
        // Name and type together serve as the check that both lists still describe the same
        // element at this index. A mismatch throws before anything is sent.
        if (received.nameDesc != edited.nameDesc)
            ThrowError(CCString("OrderMismatchError"), CCString("_origArray order must match _elemArray order"));
        if (received.type != edited.type)
            ThrowError(CCString("OrderMismatchError2"), CCString("_origArray order must match _elemArray order"));
        oldList.Append(ElemDict(received));
        newList.Append(ElemDict(edited));
    }
    // The changed choices, each a command of its element's list.
    std::vector<CWaitedCommandQueue::SCommand> commands;
    // These indexes count only the entries that were kept. With an element, its sub-entry and a
    // second element, the second element is at 1 here but at 2 in mOrig, so the two numberings
    // must not be mixed.
    for (std::size_t i = 0; i < newList.GetSize(); ++i) {
        const CXmlDict& was = oldList[i].GetDict();
        const CXmlDict& now = newList[i].GetDict();
        const bool wants = now.GetBool(CCString("UserWantsToUpload"));
        if (was.GetBool(CCString("UserWantsToUpload")) == wants)
            continue;
        // The element type picks the ending of the command name: a TimeDateElem newly ticked gives
        // "EnableUploadTDTrigger", a TriggerElem newly unticked gives "DisableUploadTrigger".
        // Another type is logged and left out, while the remaining changes still go.
        const CCString type = now.GetValue(CCString("Type"));
        const char* tag = type == CCString("TimeDateElem") ? "TDTrigger"
            : type == CCString("TriggerElem")              ? "Trigger"
                                                           : nullptr;
        if (!tag) {
            LogErrorF("update upload settings: unknown elem type");
            continue;
        }
        commands.push_back({ CCString(wants ? "EnableUpload" : "DisableUpload") + CCString(tag),
            CXmlContainer(CElemID(now.GetULong(CCString("ElemID"))).ToXmlDict()), {} });
    }
    // Added last because the queue sends in order and stops at the first refusal: the upload
    // starts only after the server has taken the changed choices.
    if (upload) {
        CXmlContainer data(kXmlDict, CCString("Data"));
        data.GetDict()["SuppressErrorDialogs"].SetBool(false);
        data.GetDict()["OnlyIfDirty"].SetBool(false);
        // An upload runs long: its answer may take up to a minute.
        commands.push_back(
            CWaitedCommandQueue::Request(CCString("UploadActionsToInterface"), data, kUploadTimeoutSec));
    }
    mQueue.Start(std::move(commands), [this](const CCError* error) {
        // Announced before anything else, since the branches below may return early or release the
        // window, and the saving state has ended in each case.
        NotifyChanged(kSavingKey);
        if (CWaitedCommandQueue::AnswerOutlivedWindow(*this, error))
            return;
        if (!error) {
            releaseAll();
            return;
        }
        // The window stays open and mOrig is untouched, so the next Save or Upload builds the full
        // set of changes again, including those the server took before the refusal.
        RunErrorAlert(*error, CCString("The upload settings could not be saved."), window(), [] {});
    });
    // Has to follow Start: the key's value is IsRunning, so announcing it earlier would report the
    // old state.
    NotifyChanged(kSavingKey);
}

void UploadSettingsDialogController::saveSettingsHit()
{
    try {
        // The running check comes first because the queue ignores a second Start. commitEditing
        // comes last, so fields are not committed for a dialog that is released or already saving.
        if (IsReleased() || mQueue.IsRunning() || !commitEditing())
            return;
        _updateElemUploadSettings(false);
    } catch (...) {
        AlertCaughtError(CCString("saveSettingsHit"), CCString("The upload settings could not be saved."), window());
    }
}

void UploadSettingsDialogController::uploadHit()
{
    try {
        if (IsReleased() || mQueue.IsRunning() || !commitEditing())
            return;
        _updateElemUploadSettings(true);
    } catch (...) {
        AlertCaughtError(CCString("uploadHit"), CCString("The upload settings could not be saved."), window());
    }
}

void UploadSettingsDialogController::cancelHit()
{
    try {
        // Ticks live only in mEdited until Save or Upload, so releasing the dialog is enough to
        // drop them.
        releaseAll();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
}
