#include "ui/shell/DependencyDialog.h"

#include "client/AppCore.h"
#include "client/ElemTypes.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "platform/StringBridge.h"
#include "ui/shell/WindowOpeners.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/VarElem.h"
#include "ui/browser/VariablesOutline.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr std::uint32_t kDependencyTimeoutSec = 20;
constexpr char kWindowName[] = "ObjectDepencencies";
constexpr int kNodeRole = Qt::UserRole + 1;

struct SCategory
{
    const char* replyKey;
    const char* title;
    int type;
};
// The order of the outline, whatever the reply's.
constexpr SCategory kCategories[] = {
    { "devices", "DEVICES", kElemType_Device },
    { "triggers", "TRIGGERS", kElemType_Trigger },
    { "schedules", "SCHEDULES", kElemType_Schedule },
    { "actionGroups", "ACTION GROUPS", kElemType_ActionGroup },
    { "controlPages", "CONTROL PAGES", kElemType_ControlPage },
    { "variables", "VARIABLES", kElemType_Variable },
};

CCString Format(const char* format, const CCString& word)
{
    return FromQString(QString::fromUtf8(format).arg(ToQString(word)));
}

TControlPageEditorOpener& PageEditorOpener()
{
    static TControlPageEditorOpener opener;
    return opener;
}

} // namespace

SDependencyKind DependencyKindForType(int elemType)
{
    switch (elemType) {
    case kElemType_ActionGroup:
        return { CCString("GetActionGroupListDependencies"), CCString("action group") };
    case kElemType_Device:
        return { CCString("GetDeviceListDependencies"), CCString("device") };
    case kElemType_Schedule:
        return { CCString("GetEventScheduleListDependencies"), CCString("schedule") };
    case kElemType_Trigger:
        return { CCString("GetEventTriggerListDependencies"), CCString("trigger") };
    case kElemType_Variable:
        return { CCString("GetVariableListDependencies"), CCString("variable") };
    case kElemType_ControlPage:
        return { CCString("GetControlPageListDependencies"), CCString("control page") };
    default:
        ThrowError(CCString(kLowLevelBadParameterError), CCString("no dependency request for element type ")
                + CCString(elemType));
    }
}

std::vector<SimpleListObject::TPtr> ReadDependencies(const CXmlContainer& reply)
{
    if (!reply.IsDict())
        ThrowError(CCString(kFileParseError), CCString("dependency reply is no dictionary"));
    const CXmlDict& dict = reply.GetDict();
    std::vector<SimpleListObject::TPtr> categories;
    for (const SCategory& kind : kCategories) {
        const CXmlContainer& entry = dict.Get(kind.replyKey);
        if (!entry.IsVector())
            ThrowError(CCString(kFileParseError), CCString("dependency reply lacks ") + CCString(kind.replyKey));
        const CXmlVector& items = entry.GetVector();
        if (items.IsEmpty())
            continue;
        auto category = std::make_shared<SimpleListObject>(CCString(kind.title));
        for (const CXmlContainer& item : items) {
            if (!item.IsDict())
                ThrowError(CCString(kFileParseError), CCString("dependency item is no dictionary"));
            const CXmlDict& fields = item.GetDict();
            // The name as the text it is: a name that looks like a number stays that text.
            category->_children().push_back(std::make_shared<SimpleListObject>(fields.GetValue(CCString("Name")),
                fields.Get("ID").GetLong(), kind.type));
        }
        categories.push_back(std::move(category));
    }
    return categories;
}

CXmlContainer DependencyRequestPayload(const std::vector<std::uint64_t>& ids)
{
    CXmlVector list { CCString("IdList") };
    for (std::uint64_t id : ids)
        list.Append(id);
    CXmlDict data { CCString("Data") };
    data.Add(list);
    return CXmlContainer(data);
}

// ---- the controller ----------------------------------------------------------------------

DependencyDialogController::DependencyDialogController(std::vector<std::uint64_t> ids,
    const CCString& serverFuncName, const CCString& elemTypeStr, TShouldDelete shouldDelete)
    : mIds(std::move(ids))
    , mElementTypeName(elemTypeStr)
    , mShouldDelete(std::move(shouldDelete))
{
    SetSelfOwned();
    // The IDs belong to this database: the dialog ends with it, before its
    // request may run the loop.
    BindToConnection();
    DefineKey("mainLabel", [this] { return mMainLabel; });
    DefineKey("secondaryLabel", [this] { return mSecondaryLabel; });
    _AskServer(serverFuncName);
    _BuildWindow();
}

DependencyDialogController::~DependencyDialogController() = default;

void DependencyDialogController::_AskServer(const CCString& serverFuncName)
{
    try {
        mObjectDependencies
            = ReadDependencies(CAppCore::SendRequest(serverFuncName, DependencyRequestPayload(mIds), kDependencyTimeoutSec));
    } catch (...) {
        LogCurrentException(CCString("initWithItems:serverFuncName:elemTypeStr"));
        mObjectDependencies.clear();
        mRequestFailed = true;
    }
}

void DependencyDialogController::_BuildWindow()
{
    QDialog* dialog = CreateDialogWindow(QStringLiteral("ObjectDependencyDialog"));
    dialog->setWindowTitle(QStringLiteral("Dependencies"));

    mIcon = new QLabel(dialog);
    mIcon->setObjectName(QStringLiteral("dialogIcon"));
    mIcon->setAccessibleName(QStringLiteral("Dialog icon"));
    auto* main = new QLabel(dialog);
    main->setObjectName(QStringLiteral("mainLabel"));
    main->setWordWrap(true);
    QFont bold = main->font();
    bold.setBold(true);
    main->setFont(bold);
    auto* secondary = new QLabel(dialog);
    secondary->setObjectName(QStringLiteral("secondaryLabel"));
    secondary->setWordWrap(true);
    Bindings().BindText(main, Key("mainLabel"));
    Bindings().BindText(secondary, Key("secondaryLabel"));

    mOutline = new QTreeWidget(dialog);
    mOutline->setObjectName(QStringLiteral("dependencyOutline"));
    mOutline->setAccessibleName(QStringLiteral("Dependent objects"));
    mOutline->setHeaderHidden(true);
    mOutline->setColumnCount(1);
    mOutline->setMinimumHeight(160);
    for (const SimpleListObject::TPtr& category : mObjectDependencies) {
        auto* top = new QTreeWidgetItem(mOutline, QStringList { ToQString(category->name()) });
        top->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(category.get())));
        QFont font = top->font(0);
        font.setBold(true);
        top->setFont(0, font);
        for (const SimpleListObject::TPtr& child : category->children()) {
            auto* item = new QTreeWidgetItem(top, QStringList { ToQString(child->name()) });
            item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(child.get())));
        }
    }
    mOutline->expandAll();
    // A double-click opens the element; a category row toggles by itself.
    QObject::connect(mOutline, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
        try {
            const auto* node = static_cast<const SimpleListObject*>(item->data(0, kNodeRole).value<void*>());
            if (node && node->type() >= 0)
                editSelectedObject(node);
        } catch (...) {
            LogCurrentException(CCString("editSelectedObject"));
        }
    });

    mHelpButton = new QPushButton(QStringLiteral("?"), dialog);
    mHelpButton->setObjectName(QStringLiteral("helpButton"));
    mHelpButton->setAccessibleName(QStringLiteral("Help"));
    mCancelButton = new QPushButton(QStringLiteral("Cancel"), dialog);
    mCancelButton->setObjectName(QStringLiteral("cancelButton"));
    mDeleteButton = new QPushButton(QStringLiteral("Delete"), dialog);
    mDeleteButton->setObjectName(QStringLiteral("deleteButton"));
    // Return always means the sheet's default button, whichever button has the focus.
    for (QPushButton* button : { mHelpButton, mCancelButton, mDeleteButton })
        button->setAutoDefault(false);
    QObject::connect(mHelpButton, &QPushButton::clicked, this, [this] { help(); });
    QObject::connect(mCancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    QObject::connect(mDeleteButton, &QPushButton::clicked, this, [this] { confirm(); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(main);
    texts->addWidget(secondary);
    auto* top = new QHBoxLayout;
    top->addWidget(mIcon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mHelpButton);
    buttons->addStretch(1);
    buttons->addWidget(mCancelButton);
    buttons->addWidget(mDeleteButton);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(top);
    layout->addWidget(mOutline, 1);
    layout->addLayout(buttons);

    if (mObjectDependencies.empty()) {
        // Nothing to list: no outline, and the window cannot grow.
        mOutline->hide();
        layout->setSizeConstraint(QLayout::SetFixedSize);
    } else {
        dialog->resize(420, 340);
    }
}

void DependencyDialogController::_SetLabels(const CCString& main, const CCString& secondary)
{
    mMainLabel = ToQString(main);
    mSecondaryLabel = ToQString(secondary);
    NotifyChanged(std::vector<std::string> { "mainLabel", "secondaryLabel" });
}

DependencyDialogController* DependencyDialogController::openWindowForItem(
    std::uint64_t elemId, const CCString& name, const CCString& elemTypeStr, const CCString& serverFuncName)
{
    try {
        const CCString key(static_cast<unsigned long long>(elemId));
        if (auto* open = FindAndShowWindowOf<DependencyDialogController>(CCString(kWindowName), key))
            return open;
        auto* controller = new DependencyDialogController({ elemId }, serverFuncName, elemTypeStr);
        controller->showStandaloneWindowWithTitle(name);
        RegisterWindowController(CCString(kWindowName), key, controller);
        return controller;
    } catch (...) {
        LogCurrentException(CCString("openWindowForItem"));
        return nullptr;
    }
}

void DependencyDialogController::showStandaloneWindowWithTitle(const CCString& name)
{
    if (IsReleased())
        return;
    window()->setWindowTitle(QStringLiteral("%1 Dependencies").arg(ToQString(name)));
    mIcon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    if (mRequestFailed)
        _SetLabels(CCString("The dependencies could not be read."),
            CCString("The server did not answer the request. Try again later."));
    else if (!mObjectDependencies.empty())
        _SetLabels(CCString("Dependent objects are listed below."),
            CCString("Double-click the object to edit it. The list will not update if you change a dependency. "
                     "Scripts and plugins that use the object aren't included."));
    else
        _SetLabels(Format("This %1 has no dependencies.", mElementTypeName), CCString());
    mCancelButton->hide();
    mDeleteButton->hide();
    mHelpButton->hide();
    InstallCloseShortcut(window());
    showWindow();
}

void DependencyDialogController::runDeleteSheetForWindow(QWidget* parentWindow)
{
    if (IsReleased())
        return;
    mIsSheet = true;
    mHelpTopic = CCString("deletion_dependencies");
    mIcon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    if (mRequestFailed) {
        // Never "no dependencies": without the list nothing may be deleted.
        _SetLabels(CCString("The dependencies could not be read."),
            Format("Nothing was deleted. The %1s and what depends on them are unchanged.", mElementTypeName));
        mDeleteButton->setEnabled(false);
        mDeleteButton->hide();
        mCancelButton->setText(QStringLiteral("OK"));
        mCancelButton->setDefault(true);
    } else {
        _SetLabels(Format("Deleting %1s is not undoable.", mElementTypeName),
            mObjectDependencies.empty()
                ? CCString(" Delete anyway?")
                : CCString("The dependent objects below will also be deleted. Double-click the object to edit it."));
        MakeCancelTheDefault(*mCancelButton, { mDeleteButton });
    }
    mOutline->installEventFilter(this);
    beginSheet(parentWindow, [this](bool stopped) {
        try {
            _End(stopped && !mRequestFailed);
        } catch (...) {
            LogCurrentException(CCString("endDependencySheet"));
        }
    });
}

bool DependencyDialogController::eventFilter(QObject* watched, QEvent* event)
{
    // In the sheet, Return in the outline answers the sheet's default, Cancel,
    // instead of opening an element.
    if (mIsSheet && watched == mOutline && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            mCancelButton->click();
            return true;
        }
    }
    return CWindowController::eventFilter(watched, event);
}

void DependencyDialogController::_End(bool confirmed)
{
    if (mEnded)
        return;
    mEnded = true;
    if (mShouldDelete)
        mShouldDelete(confirmed && IsBoundConnectionCurrent(), mIds);
    releaseAll();
}

void DependencyDialogController::ConnectionEnded()
{
    _End(false);
}

void DependencyDialogController::confirm()
{
    if (mIsSheet) {
        if (mRequestFailed)
            return;
        stopModal();
        return;
    }
    _End(false);
}

void DependencyDialogController::cancel()
{
    if (mIsSheet) {
        abortModal();
        return;
    }
    _End(false);
}

void DependencyDialogController::windowShouldClose()
{
    if (mIsSheet)
        cancel();
    else
        confirm();
}

void DependencyDialogController::help()
{
    if (gTheApp)
        gTheApp->openUrlForPage(mHelpTopic);
}

void DependencyDialogController::editSelectedObject(const SimpleListObject* node)
{
    if (!node)
        return;
    if (node->type() < 0) {
        for (int i = 0; i < mOutline->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = mOutline->topLevelItem(i);
            if (item->data(0, kNodeRole).value<void*>() == node)
                item->setExpanded(!item->isExpanded());
        }
        return;
    }
    const auto id = static_cast<std::uint64_t>(node->elemId());
    switch (node->type()) {
    case kElemType_ActionGroup:
        OpenEditActionGroupDialog(id, false, -1);
        break;
    case kElemType_Device:
        OpenEditDeviceDialog(id);
        break;
    case kElemType_Schedule:
        OpenEditScheduleDialog(id, 0);
        break;
    case kElemType_Trigger:
        OpenEditTriggerDialog(id, 0);
        break;
    case kElemType_ControlPage:
        OpenControlPageEditor(id);
        break;
    default:
        break;
    }
    if (mIsSheet)
        cancel();
}

// ---- entry points --------------------------------------------------------------------------

bool ElementStillExists(int elemType, std::uint64_t elemId)
{
    if (!CAppCore::IsAppEnabled())
        return false;
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    try {
        switch (elemType) {
        case kElemType_ActionGroup:
            client->GetActionGroupByID(elemId);
            return true;
        case kElemType_Device:
            return client->DeviceIDExists(elemId);
        case kElemType_Schedule:
            client->GetScheduleByID(elemId);
            return true;
        case kElemType_Trigger:
            client->GetTriggerByID(elemId);
            return true;
        case kElemType_Variable:
            return client->VariableIDExists(elemId);
        case kElemType_ControlPage:
            client->GetControlPageByID(elemId);
            return true;
        default:
            return false;
        }
    } catch (const CCError&) {
        return false;
    }
}

void RunDeleteDependencySheet(QWidget* window, int elemType, std::vector<std::uint64_t> ids,
    std::function<void(const std::vector<std::uint64_t>& idsToDelete)> onDelete)
{
    if (ids.empty())
        return;
    const SDependencyKind kind = DependencyKindForType(elemType);
    auto* controller = new DependencyDialogController(std::move(ids), kind.serverFuncName, kind.elemTypeStr,
        [elemType, onDelete = std::move(onDelete)](bool confirmed, const std::vector<std::uint64_t>& listed) {
            if (!confirmed || !onDelete)
                return;
            std::vector<std::uint64_t> still;
            for (std::uint64_t id : listed)
                if (ElementStillExists(elemType, id))
                    still.push_back(id);
            if (!still.empty())
                onDelete(still);
        });
    controller->runDeleteSheetForWindow(window);
}

void ShowDependencies(int elemType, std::uint64_t elemId, const CCString& name)
{
    const SDependencyKind kind = DependencyKindForType(elemType);
    DependencyDialogController::openWindowForItem(elemId, name, kind.elemTypeStr, kind.serverFuncName);
}

TControlPageEditorOpener SetControlPageEditorOpener(TControlPageEditorOpener opener)
{
    return std::exchange(PageEditorOpener(), std::move(opener));
}

void OpenControlPageEditor(std::uint64_t pageId)
{
    if (!CAppCore::GetInstance())
        ThrowError(CCString(kUnexpectedNullError));
    if (!PageEditorOpener()) {
        LogError(CCString("no control page editor is registered"));
        return;
    }
    PageEditorOpener()(pageId);
}

void OpenNewControlPageEditor()
{
    OpenControlPageEditor(0);
}

namespace {

class CDependencyViewer final : public IDependencyViewer
{
public:
    void OpenWindowForItem(
        std::uint64_t elemId, const CCString& elemTypeStr, const CCString& serverFuncName) override
    {
        CCString name;
        if (gTheApp)
            if (const VarElem* variable = gTheApp->variables().modelForElemId(elemId))
                name = variable->name();
        DependencyDialogController::openWindowForItem(elemId, name, elemTypeStr, serverFuncName);
    }
    void RunDeleteSheet(const std::vector<std::uint64_t>& elemIds, const CCString& serverFuncName,
        const CCString& elemTypeStr, QWidget* window, std::function<void(bool shouldDelete)> answer) override
    {
        auto* sheet = new DependencyDialogController(elemIds, serverFuncName, elemTypeStr,
            [answer = std::move(answer)](bool confirmed, const std::vector<std::uint64_t>&) {
                if (answer)
                    answer(confirmed);
            });
        sheet->runDeleteSheetForWindow(window);
    }
};

} // namespace

std::unique_ptr<IDependencyViewer> MakeDependencyViewer()
{
    return std::make_unique<CDependencyViewer>();
}
