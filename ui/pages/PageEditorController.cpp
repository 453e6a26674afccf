/*
 * Edits a control page on a private copy, which is also stored in the server's database under a
 * preview name, so the canvas and a browser can show the work before it is saved. Property
 * setters, element buttons and the canvas change that copy, and updateServerPreview mirrors each
 * page change to the server and marks the editor edited. Name, notes and the tab bar option stay
 * in members until OK writes them into a separate copy, which is sent to the real page. The
 * preview must be added after the window is built and taken back on save, cancel or leaving the
 * connection. The selection is a list of element indexes shared with canvas and inspector.
 */
#include "ui/pages/PageEditorController.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "client/ElemTypes.h"
#include "client/ImageMgr.h"
#include "client/Keys.h"
#include "client/PrefMgr.h"
#include "controlpages/PageElem.h"
#include "controlpages/PageMetrics.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/XmlPacket.h"
#include "foundation/XmlText.h"
#include "platform/StringBridge.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ColourChooser.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/ModalGuard.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/pages/PageFonts.h"
#include "ui/pages/PageGeometry.h"
#include "ui/pages/PageMarginView.h"
#include "ui/shell/DependencyDialog.h"
#include "ui/shell/MainMenu.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace {

constexpr std::uint32_t kUniqueNameTimeoutSec = 10;
constexpr std::uint32_t kImageListTimeoutSec = 20;
// The least and greatest side of a page, used alike by the field formatter, the setters and the
// stored default size, so that a value one of them accepts is not changed by another.
constexpr std::int64_t kMinPageSize = 5;
constexpr std::int64_t kMaxPageSize = 30000;
// Serves both as the pop-up's first entry and as the text setBackgroundImageName takes to mean no
// image. Code that shows it and code that reads it must therefore share this constant.
const char kBackgroundNone[] = "None";

// The grid and z-order options are kept as preferences and not in the page, so changing them
// neither marks the editor edited nor sends anything to the preview page.
const CCString kShowGridPref("ControlPageEditorShowGrid");
const CCString kSnapGridPref("ControlPageEditorSnapToGrid");
const CCString kShowZOrderPref("ControlPageEditorShowZOrder");
const CCString kGridSizePref("ControlPageEditorGridSize");
// Read when an editor opens and written by the width and height setters, but only while the page
// uses its own size and not the image's.
const CCString kDefaultSizePref("DefaultControlPageSize");

// The preview names held by the open editors: one editor's preview is never
// another's to replace or remove.
std::set<CCString>& PreviewNamesInUse()
{
    // Shared by the editors of this process: a name goes in once the preview is on the server and
    // comes out when the preview is given up or the editor is destroyed. Previews of other clients
    // are not in it, which is why _OpenNew also asks the database.
    static std::set<CCString> names;
    return names;
}

// Looks up the current client on each call and throws when there is none, so callers can use the
// result without a check but must be ready for the exception.
CDatabaseClient& Database()
{
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    if (!client)
        ThrowError(CCString(kUnexpectedNullError), CCString("no database client"));
    return *client;
}

// Gives null when the application core does not exist. Callers test for it: the display keys then
// fall back to false, and the grid size to 10.
CPrefMgr* Prefs()
{
    return CAppCore::GetInstance() ? CAppCore::GetPrefMgr() : nullptr;
}

// Takes the display names from a file list reply in the server's order. A reply that is no vector
// gives an empty list, and entries that are no dictionaries are passed over, so the result can be
// shorter than the reply.
std::vector<QString> FileNames(const CXmlContainer& reply)
{
    std::vector<QString> names;
    if (!reply.IsVector())
        return names;
    for (const CXmlContainer& file : reply.GetVector())
        if (file.IsDict())
            names.push_back(ToQString(file.GetDict().GetValue(CCString("FileUIName"))));
    return names;
}

// A page side from a field's value: none (an empty field) gives the least
// side; a text that is no number gives nothing (refused).
std::optional<std::int64_t> ClampPageSize(const QVariant& value)
{
    if (!value.isValid() || value.isNull()
        || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
        return kMinPageSize;
    // Text is read by the rules of the C locale whatever the user's language is, and a value that
    // already is a number is converted directly. The finite test is needed besides ok, because a
    // number can be infinite or NaN, which could not be clamped sensibly.
    bool ok = false;
    const double n = value.typeId() == QMetaType::QString ? QLocale::c().toDouble(value.toString().trimmed(), &ok)
                                                          : value.toDouble(&ok);
    if (!ok || !std::isfinite(n))
        return std::nullopt;
    // The fraction is cut first and the clamp is done in double, before the cast, since a double
    // too large for the integer type has no defined conversion. So 640.9 gives 640, 3 gives 5 and
    // 1e300 gives 30000.
    return static_cast<std::int64_t>(
        std::clamp<double>(std::trunc(n), static_cast<double>(kMinPageSize), static_cast<double>(kMaxPageSize)));
}

// The page size fields: whole numbers within the sides a page may have,
// refused beyond them rather than clamped unseen; an empty field is a value
// too (the least side), as the size setters take it.
class CPageSizeFormatter : public NumFormatter
{
public:
    explicit CPageSizeFormatter(QObject* parent)
        : NumFormatter(parent)
    {
        setForceIntegersOnly();
        setForcePositiveOnly();
        setMinimum(static_cast<double>(kMinPageSize));
        setMaximum(static_cast<double>(kMaxPageSize));
    }
    // The empty text has to be accepted before the base class sees it. It becomes an invalid
    // QVariant, which the size setters pass to ClampPageSize and which comes out there as 5;
    // anything else goes through the base class with the limits set above.
    bool getObjectValue(const QString& text, QVariant& value, QString& error) const override
    {
        if (text.trimmed().isEmpty()) {
            value = QVariant();
            error.clear();
            return true;
        }
        return NumFormatter::getObjectValue(text, value, error);
    }
};

// One entry of the presets pop-up. The tag, not the position in the table, is stored with the
// pop-up's item and looked up again by usePreset, so entries may be reordered but their tags must
// differ.
struct SPreset
{
    int tag;
    int width;
    int height;
};
// Tag 0 belongs to the pop-up's title entry and must stay out of this table. The search in
// usePreset does not stop at a match, so of two entries with one tag the later would win.
constexpr SPreset kPresets[] = { { 1, 320, 416 }, { 2, 640, 832 }, { 3, 480, 288 }, { 4, 960, 576 },
    { 5, 768, 960 }, { 6, 1408, 1760 }, { 7, 1024, 704 }, { 8, 2048, 1408 }, { 9, 320, 504 },
    { 10, 640, 1008 }, { 11, 568, 288 }, { 12, 1136, 576 }, { 13, 375, 603 }, { 14, 750, 1206 },
    { 15, 667, 343 }, { 16, 1336, 686 }, { 17, 414, 672 }, { 18, 1242, 2016 }, { 19, 736, 370 },
    { 20, 2208, 1110 }, { 21, 1080, 1920 }, { 22, 1920, 1080 }, { 23, 1440, 2560 }, { 24, 2560, 1440 } };

QPushButton* MakeButton(const QString& title, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(title);
    return button;
}

} // namespace

// ---- the opener ------------------------------------------------------------------------------

CPageEditorInstall::CPageEditorInstall()
    : mPreviousOpener(SetControlPageEditorOpener([](std::uint64_t id) { PageEditorController::openDialogFor(id); }))
    , mMetrics(InstallPageMetrics())
{
}

// Hands back the opener that was in place when this object was made. Nested installs must end in
// the reverse order of their making, or an opener already given up would be set again.
CPageEditorInstall::~CPageEditorInstall()
{
    SetControlPageEditorOpener(std::move(mPreviousOpener));
}

// The window registry finds an editor by this name together with the page's ID as text, so
// openDialogFor and the constructor must build the same pair.
const CCString& PageEditorController::WindowName()
{
    static const CCString name("PageEditor");
    return name;
}

// Brings the page's open editor to the front if there is one, else makes a new one. ID 0 stands
// for a new page and skips the search, so several new pages can be edited at once. A failure is
// logged and not passed on, and the answer is true either way.
bool PageEditorController::openDialogFor(std::uint64_t pageId)
{
    try {
        if (pageId != 0 && FindAndShowWindowOf<PageEditorController>(WindowName(), CCString(std::to_string(pageId))))
            return true;
        // If the constructor throws, the language frees the memory and nothing more is needed
        // here. Once it has succeeded, SetSelfOwned makes the editor answer for its own lifetime,
        // since no one else keeps this pointer.
        auto* editor = new PageEditorController(pageId);
        editor->SetSelfOwned();
        editor->showWindow();
        editor->_FocusOnCanvas();
    } catch (...) {
        LogCurrentException(CCString("openDialogFor"));
    }
    return true;
}

// ---- opening ---------------------------------------------------------------------------------

PageEditorController::PageEditorController(std::uint64_t pageId)
{
    // Has to come before the page is opened: _OpenNew creates its page in this size, and
    // _OpenExisting replaces it only when the page does not simply follow its image. The clamp
    // covers a stored value outside the limits, so a width of 0 becomes 5.
    if (CPrefMgr* prefs = Prefs()) {
        std::int64_t w = 1024;
        std::int64_t h = 768;
        prefs->GetPrefPoint(kDefaultSizePref, w, h);
        mPageWidthOverride = std::clamp<std::int64_t>(w, kMinPageSize, kMaxPageSize);
        mPageHeightOverride = std::clamp<std::int64_t>(h, kMinPageSize, kMaxPageSize);
    }
    if (pageId != 0)
        _OpenExisting(pageId);
    else
        _OpenNew();
    // From here on these members are what the fields edit. The preview page keeps the values it
    // was opened with, and updateHit puts the edited ones into the copy it saves.
    mNewNameStr = ToQString(mOrigNameStr);
    mNewDescStr = ToQString(mPreviewPage->GetDescription());
    mHideTabBarInTavik = mPreviewPage->GetHideTabBarInTavik();

    DefineStoredKey("winTitle", mWinTitle);
    // The name is a plain stored key and does not set mEdited; HasUnsavedEdits finds a changed
    // name by comparing it with the original instead.
    DefineStoredKey("newNameStr", mNewNameStr);
    // Needs a setter of its own because changed notes count as an edit, yet are not sent to the
    // preview. mEdited is set only if SetStored returns true.
    DefineKey(
        "newDescStr", [this] { return QVariant(mNewDescStr); },
        [this](const QVariant& v) {
            if (SetStored(mNewDescStr, v.toString(), "newDescStr"))
                mEdited = true;
        });
    DefineKey("enableNameEditing", [] { return QVariant(true); });
    DefineKey(
        "hideTabBarInTavik", [this] { return QVariant(mHideTabBarInTavik); },
        [this](const QVariant& v) {
            if (SetStored(mHideTabBarInTavik, v.toBool(), "hideTabBarInTavik"))
                mEdited = true;
        });
    // The getter reads the preference each time and keeps no copy, so the check box and the canvas
    // show what was really stored.
    DefineKey(
        "showGrid", [] { return QVariant(Prefs() && Prefs()->GetPrefBool(kShowGridPref)); },
        [this](const QVariant& v) { setShowGrid(v.toBool()); });
    DefineKey(
        "snapGrid", [] { return QVariant(Prefs() && Prefs()->GetPrefBool(kSnapGridPref)); },
        [this](const QVariant& v) { setSnapGrid(v.toBool()); });
    DefineKey(
        "showZOrder", [] { return QVariant(Prefs() && Prefs()->GetPrefBool(kShowZOrderPref)); },
        [this](const QVariant& v) { setShowZOrder(v.toBool()); });
    DefineKey(
        "gridSize", [] { return QVariant(static_cast<int>(Prefs() ? Prefs()->GetPrefInteger(kGridSizePref) : 10)); },
        [this](const QVariant& v) { setGridSize(v.toInt()); });
    DefineKey("backgroundImageIsNone", [this] { return QVariant(mPreviewPage->GetImageFileName().IsEmpty()); });
    DefineKey(
        "backgroundImageName", [this] { return QVariant(backgroundImageName()); },
        [this](const QVariant& v) { setBackgroundImageName(v.toString()); });
    DefineKey(
        "backgroundColor", [this] { return QVariant(backgroundColor()); },
        [this](const QVariant& v) { setBackgroundColor(v.value<QColor>()); });
    // This key and useOverrideForPageSize are two views of one flag, so whoever changes the flag
    // must announce both, or one of the two radio buttons would show the old state.
    DefineKey(
        "useImageForPageSize", [this] { return QVariant(!mUseOverrideForPageSize); },
        [this](const QVariant& v) { setUseImageForPageSize(v.toBool()); });
    DefineKey(
        "useOverrideForPageSize", [this] { return QVariant(mUseOverrideForPageSize); },
        [this](const QVariant& v) { setUseOverrideForPageSize(v.toBool()); });
    // The setter gets the raw QVariant because an empty field and a refused text must be told
    // apart from a number, which a conversion at this point would hide.
    DefineKey(
        "pageWidthOverride", [this] { return QVariant(static_cast<qlonglong>(mPageWidthOverride)); },
        [this](const QVariant& v) { setPageWidthOverride(v); });
    DefineKey(
        "pageHeightOverride", [this] { return QVariant(static_cast<qlonglong>(mPageHeightOverride)); },
        [this](const QVariant& v) { setPageHeightOverride(v); });
    DefineKey("previewPageName", [this] { return QVariant(ToQString(mPreviewPageName)); });
    DefineKey("isSaving", [this] { return QVariant(mSaving); });
    DefineKey("hasSelection", [this] { return QVariant(!mSelection.empty()); });

    // Must exist before _BuildWindow, which lets it attach its tabs to the tab view.
    mInspector = std::make_unique<PageInspector>(*this, SPagePickers::FromApp(CControlPage::PreviewPrefix()));
    try {
        _BuildWindow();
        // After the window's requests: their answers need not wait behind
        // the server's handling of a large page.
        _AddPreviewToServer();
        // A saved page is registered under its ID so that opening it again finds this window. A
        // new page has no ID yet and is registered without a name.
        if (mReplaceExisting)
            RegisterWindowController(WindowName(), CCString(std::to_string(mOrigElemID)), this);
        else
            RegisterUnnamedWindowController(this);
        BindToConnection();
    } catch (...) {
        // A constructor that throws does not get its destructor run, so the preview page and the
        // name in use have to be given up here. If the failure came before the preview was added,
        // the call does nothing.
        _RemoveOwnPreview();
        throw;
    }
}

// Gives up only the name within this process. The page on the server is the task of
// _RemoveOwnPreview, which the ways out of the editor call while the connection can still be used.
PageEditorController::~PageEditorController()
{
    PreviewNamesInUse().erase(mPreviewPageName);
}

void PageEditorController::_OpenExisting(std::uint64_t pageId)
{
    const CControlPage& cached = Database().GetControlPageByID(pageId);
    // Some editor's work, here or on another client, not a page of the
    // user's: editing it would make a preview of a preview.
    if (CControlPage::IsPreviewName(cached.GetName()))
        ThrowError(
            CCString(kElementNotFoundError), CCString("a preview page is not edited: ") + cached.GetName());
    mOrigElemID = pageId;
    mOrigNameStr = cached.GetName();
    mReplaceExisting = true;
    mPreviewPageName = CControlPage::PreviewPrefix() + mOrigNameStr;
    // A copy, so that edits do not touch the database client's cached page. It drops the
    // original's ID and takes the preview name; the ID stays in mOrigElemID, where updateHit needs
    // it to replace the right page.
    mPreviewPage = std::make_unique<CControlPage>(cached);
    mPreviewPage->SetID(0);
    mPreviewPage->SetName(mPreviewPageName);
    mWinTitle = QStringLiteral("Edit Control Page \"%1\"").arg(ToQString(mOrigNameStr));
    // The page does not say whether its size came from its image, so this is worked out: it
    // follows the image only if the image loads and has exactly the page's size. With an image of
    // 640 by 832, a page of 640 by 832 follows it, while one of 640 by 800 gets its own size and
    // those numbers in the fields.
    CCPoint imageSize;
    if (mPreviewPage->GetImageFileName().IsEmpty()
        || !_BackgroundImageSize(mPreviewPage->GetImageFileName(), imageSize)
        || imageSize != mPreviewPage->GetSize()) {
        const CCPoint size = mPreviewPage->GetSize();
        // The clamp touches only the fields' values. A page with a side beyond the limits keeps
        // its size until the user changes it.
        mPageWidthOverride = std::clamp<std::int64_t>(size.x, kMinPageSize, kMaxPageSize);
        mPageHeightOverride = std::clamp<std::int64_t>(size.y, kMinPageSize, kMaxPageSize);
        mUseOverrideForPageSize = true;
    }
}

void PageEditorController::_OpenNew()
{
    // This request is waited for, at most the ten seconds given, because the window title's page
    // and the preview name cannot be made without a name.
    CCString name
        = CAppCore::SendStringRequest("FindControlPageUniqueName", CCString(), kUniqueNameTimeoutSec);
    // The server proposes the same name until a page takes it; an editor of a
    // new page still open holds it only as its preview's, here or on another
    // client (whose preview this editor must never take over or remove).
    const CCString proposed = name;
    // An empty proposal is refused, and so is one that looks like a preview's, since _OpenExisting
    // would not open a page saved under it.
    const auto refused = [](const CCString& c) { return c.IsEmpty() || CControlPage::IsPreviewName(c); };
    const CCString base = refused(proposed) ? CCString("New Control Page") : proposed;
    // A name must be free in four ways: usable, no page's name, no open editor's preview here, and
    // no preview in the database, which also covers other clients. Counting starts at 2: if "Hall"
    // is taken the next tries are "Hall 2" and "Hall 3". With an unusable proposal the first try
    // is "New Control Page 2". The suffix is added to base and not to the last try, so numbers do
    // not pile up.
    for (long n = 2; refused(name) || Database().ControlPageNameExists(name)
         || PreviewNamesInUse().count(CControlPage::PreviewPrefix() + name) != 0
         || Database().ControlPageNameExists(CControlPage::PreviewPrefix() + name);
         ++n)
        name = base + CCString(" ") + CCString(n);
    mOrigElemID = 0;
    mOrigNameStr = name;
    mReplaceExisting = false;
    mPreviewPageName = CControlPage::PreviewPrefix() + mOrigNameStr;
    mWinTitle = QStringLiteral("Create New Control Page");
    mPreviewPage = std::make_unique<CControlPage>(
        mPreviewPageName, CCString(), CCPoint { mPageWidthOverride, mPageHeightOverride });
    // A new page has no background image it could follow, so its own size is the only choice.
    mUseOverrideForPageSize = true;

    // A new page starts with a server icon and a server status. The status is copied from the icon
    // element and then changed, so settings not named below are the same in both.
    CPageElem icon;
    icon.SetControlType(kPageControl_ServerIcon);
    icon.SetStateTextAlignment(0);
    icon.SetCaptionPlacement(4);
    icon.SetPosition(CCPoint { 2, 2 });
    mPreviewPage->AddPageElem(icon);
    CPageElem status(icon);
    status.SetControlType(kPageControl_ServerStatus);
    status.SetStateTextAlignment(0);
    status.SetCaptionPlacement(4);
    status.SetCaptionName(CCString("status:"));
    // Measured after the caption's text is set, as the width depends on it. The status then starts
    // to the right of the icon with room for its caption: an icon 32 wide and a caption 40 wide
    // give x = 32 + 40 + 8 = 80.
    const std::int64_t captionWidth = status.GetCaptionTextSize().x;
    status.SetPosition(CCPoint { icon.GetSize().x + captionWidth + 8, 4 });
    mPreviewPage->AddPageElem(status);
}

void PageEditorController::_AddPreviewToServer()
{
    CDatabaseClient& database = Database();
    // A preview of this name left by an editor that is gone (a stale one) goes
    // first; an open editor's never.
    if (PreviewNamesInUse().count(mPreviewPageName) == 0 && database.ControlPageNameExists(mPreviewPageName))
        database.DeleteControlPageByName(mPreviewPageName);
    // The preview is added to the folder selected in the application for control pages, or with
    // folder ID 0 when there is no application edge to ask.
    std::uint64_t folderId = 0;
    if (CAppEdge* edge = CAppEdge::GetInstance())
        folderId = edge->GetSelectedFolderIdForType(kElemType_ControlPage);
    database.AddControlPage(*mPreviewPage, CElemID(folderId), false, false);
    // Set only after the server call has returned without an exception. _RemoveOwnPreview relies
    // on it to delete nothing but a page this editor has added itself.
    mPreviewAdded = true;
    PreviewNamesInUse().insert(mPreviewPageName);
}

// Can be called more than once and from several ways out: the first call does the work and later
// ones return at once.
void PageEditorController::_RemoveOwnPreview()
{
    if (!mPreviewAdded)
        return;
    // Cleared before the request, so that if the deletion throws, a later call does not try it
    // again and the name is free for other editors here.
    mPreviewAdded = false;
    PreviewNamesInUse().erase(mPreviewPageName);
    if (CDatabaseClient* client = CDatabaseClient::GetCurrent())
        client->DeleteControlPageByName(mPreviewPageName);
}

// Tells the natural size of a background image and leaves size alone when it returns false. A
// library error while loading is logged and counts as no size; other exceptions go on to the
// caller.
bool PageEditorController::_BackgroundImageSize(const CCString& name, CCPoint& size)
{
    try {
        const CImage& image = CImageMgr::GetBackgroundImage(name, 0);
        // The image manager can answer with its placeholder picture instead of an error. Sharing
        // pixels with the placeholder gives that away, and without this test the page would take
        // the placeholder's size.
        if (image.IsEmpty() || image.SharesPixelsWith(CImageMgr::GetResourceImage(kPlaceholderImageID, 0)))
            return false;
        size = CCPoint { image.GetWidth(), image.GetHeight() };
        return true;
    } catch (const CCError& error) {
        LogCaughtException(CCString("GetBackgroundImage"), error);
        return false;
    }
}

const std::vector<QString>& PageEditorController::controlImageNames(int controlType) const
{
    // Asked for when an element is first inspected, not on opening: three
    // round trips the page's first paint does not need.
    if (!mControlImagesFetched) {
        try {
            _FillControlImageLists();
            // Set only when all three lists have come, so after a failure the next call asks
            // again. Until then the caller gets whatever the lists hold, possibly nothing.
            mControlImagesFetched = true;
        } catch (...) {
            LogCurrentException(CCString("controlImageNames"));
        }
    }
    switch (controlType) {
    case kPageControl_Device:
        return mDeviceImages;
    case kPageControl_Variable:
        return mVariableImages;
    // Every other control type chooses from the static images.
    default:
        return mStaticImages;
    }
}

// ---- the window ------------------------------------------------------------------------------

void PageEditorController::_BuildWindow()
{
    QDialog* window = CreateDialogWindow(QStringLiteral("PageEditor"));
    SetWindowHelpTopic(*window, "control_pages");
    window->setModal(false);
    Bindings().BindWindowTitle(window, Key("winTitle"));
    auto* layout = new QHBoxLayout(window);
    // The Edit menu reaches the margin view's commands.
    layout->setMenuBar(CreateMenuBar(window));

    mScroll = new QScrollArea(window);
    mScroll->setObjectName(QStringLiteral("pageScrollView"));
    // The scroll area must not stretch its content: the margin view keeps its own size, and scroll
    // bars appear when it is larger than the window.
    mScroll->setWidgetResizable(false);
    mMarginView = new PageMarginView(*this);
    mScroll->setWidget(mMarginView);
    mCanvas = new PageCanvasView;
    // The canvas is placed in the margin view first and then given its page and host. It keeps
    // plain pointers to both, which ReleaseParts takes away again.
    mMarginView->setCanvas(mCanvas);
    mCanvas->setControlPage(mPreviewPage.get(), this);
    _DisplayPrefChanged();
    layout->addWidget(mScroll, 1);

    auto* side = new QWidget(window);
    side->setFixedWidth(330);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new QTabWidget(side);
    tabs->setObjectName(QStringLiteral("controlsTabView"));
    tabs->addTab(_BuildPagePane(tabs), QStringLiteral("Page"));
    mInspector->AttachTabs(tabs);
    column->addWidget(tabs, 1);

    // Display options.
    auto* display = new QFormLayout;
    auto* showGrid = new QCheckBox(QStringLiteral("Show grid"), side);
    showGrid->setObjectName(QStringLiteral("showGrid"));
    auto* snapGrid = new QCheckBox(QStringLiteral("Snap to grid"), side);
    snapGrid->setObjectName(QStringLiteral("snapGrid"));
    auto* gridSize = new QSpinBox(side);
    gridSize->setObjectName(QStringLiteral("gridSize"));
    // The same limits as in setGridSize, so the box cannot show a size that would be stored as
    // another.
    gridSize->setRange(2, 200);
    // Set before the signal is connected below; otherwise filling the box would already store the
    // preference and call its change handlers.
    gridSize->setValue(ValueForKey("gridSize").toInt());
    gridSize->setAccessibleName(QStringLiteral("Grid size"));
    auto* showZOrder = new QCheckBox(QStringLiteral("Show z-order"), side);
    showZOrder->setObjectName(QStringLiteral("showZOrder"));
    Bindings().BindCheck(showGrid, Key("showGrid"));
    Bindings().BindCheck(snapGrid, Key("snapGrid"));
    Bindings().BindCheck(showZOrder, Key("showZOrder"));
    connect(gridSize, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { setGridSize(v); });
    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(showGrid);
    gridRow->addWidget(snapGrid);
    display->addRow(gridRow);
    display->addRow(QStringLiteral("Grid size:"), gridSize);
    display->addRow(showZOrder);
    column->addLayout(display);

    // Elements.
    auto* elemRow = new QHBoxLayout;
    auto* newElem = MakeButton(QStringLiteral("New Element"), "newPageElemButton", side);
    connect(newElem, &QPushButton::clicked, this, [this] { newPageElemHit(); });
    auto* dupElem = MakeButton(QStringLiteral("Duplicate"), "dupPageElemButton", side);
    auto* delElem = MakeButton(QStringLiteral("Delete"), "delPageElemButton", side);
    Bindings().BindEnabled(dupElem, Key("hasSelection"));
    Bindings().BindEnabled(delElem, Key("hasSelection"));
    connect(dupElem, &QPushButton::clicked, this, [this] { dupPageElemHit(); });
    connect(delElem, &QPushButton::clicked, this, [this] { delPageElemHit(); });
    elemRow->addWidget(newElem);
    elemRow->addWidget(dupElem);
    elemRow->addWidget(delElem);
    column->addLayout(elemRow);

    auto* bottom = new QHBoxLayout;
    auto* preview = MakeButton(QStringLiteral("Preview in Browser"), "browserPreview", side);
    connect(preview, &QPushButton::clicked, this, [this] { browserPreviewHit(); });
    auto* cancel = MakeButton(QStringLiteral("Cancel"), "cancel", side);
    mOkButton = MakeButton(QStringLiteral("OK"), "ok", side);
    // Return means OK. Cancel is taken out of the automatic defaults because in a QDialog such a
    // button becomes the default while it has the focus, and Return would then drop the edits.
    mOkButton->setDefault(true);
    mOkButton->setAutoDefault(true);
    cancel->setAutoDefault(false);
    // OK is enabled while isSaving is false, so updateHit and _SaveDone control it just by
    // announcing that key.
    Bindings().BindEnabled(mOkButton, Key("isSaving"), "NegateBoolean");
    connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
    connect(mOkButton, &QPushButton::clicked, this, [this] { updateHit(); });
    bottom->addWidget(preview);
    bottom->addStretch(1);
    bottom->addWidget(cancel);
    bottom->addWidget(mOkButton);
    column->addLayout(bottom);
    layout->addWidget(side);

    // The window fits the canvas within limits, with 340 added for the side column of 330 and the
    // gap. A canvas hint of 720 by 912 gives a width of 750 + 340 = 1090 and a height of 942 cut
    // to 820; a small one gets a height of at least 560.
    const QSize canvas = mCanvas->sizeHint();
    window->resize(std::min(canvas.width() + 30, 1100) + 340, std::min(std::max(canvas.height() + 30, 560), 820));
}

QWidget* PageEditorController::_BuildPagePane(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("controlsBackgroundView"));
    // The rows from the top, each as tall as it needs; the room left stays below.
    auto* paneColumn = new QVBoxLayout(pane);
    auto* form = new QFormLayout;
    paneColumn->addLayout(form);
    paneColumn->addStretch(1);

    auto* name = new QLineEdit(pane);
    name->setObjectName(QStringLiteral("newNameStr"));
    Bindings().BindText(name, Key("newNameStr"));
    form->addRow(QStringLiteral("Name:"), name);
    auto* description = new QPlainTextEdit(pane);
    description->setObjectName(QStringLiteral("newDescStr"));
    description->setFixedHeight(60);
    Bindings().BindText(description, Key("newDescStr"));
    form->addRow(QStringLiteral("Notes:"), description);
    auto* hideTabBar = new QCheckBox(QStringLiteral("Hide the tab bar on mobile clients"), pane);
    hideTabBar->setObjectName(QStringLiteral("hideTabBarInTavik"));
    Bindings().BindCheck(hideTabBar, Key("hideTabBarInTavik"));
    form->addRow(hideTabBar);

    // Must be made before _RequestBackgroundList runs below, since that fills it with the
    // provisional entries.
    mBackgroundPopup = new QComboBox(pane);
    mBackgroundPopup->setObjectName(QStringLiteral("backgroundImagesPopup"));
    auto* refresh = MakeButton(QStringLiteral("Refresh"), "backgroundImageRefresh", pane);
    auto* folder = MakeButton(QStringLiteral("Show Folder"), "backgroundImageShowFolder", pane);
    connect(refresh, &QPushButton::clicked, this, [this] { backgroundImageRefreshHit(); });
    connect(folder, &QPushButton::clicked, this, [this] { backgroundImageShowFolderHit(); });
    _RequestBackgroundList();
    // The activated signal comes only from the user's choice and not from setCurrentIndex. Filling
    // the list can therefore select an entry without setting the background again or marking the
    // page edited.
    connect(mBackgroundPopup, qOverload<int>(&QComboBox::activated), this,
        [this](int index) { setBackgroundImageName(mBackgroundPopup->itemText(index)); });
    form->addRow(QStringLiteral("Background:"), mBackgroundPopup);
    auto* imageButtons = new QHBoxLayout;
    imageButtons->addWidget(refresh);
    imageButtons->addWidget(folder);
    form->addRow(imageButtons);

    auto* color = MakeButton(QStringLiteral("Colour…"), "backgroundColor", pane);
    // Used for the first painting and by the binding, so the button follows the page colour
    // whoever changes it. It reads the page and not the value passed in.
    const auto paintSwatch = [color, this] {
        color->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; }").arg(backgroundColor().name()));
    };
    paintSwatch();
    Bindings().BindValue(Key("backgroundColor"), [paintSwatch](const QVariant&) { paintSwatch(); });
    connect(color, &QPushButton::clicked, this, [this] {
        const QColor chosen = ChooseColour(backgroundColor(), window(), QStringLiteral("Page Colour"));
        // An invalid colour means the user chose none, and the page stays as it is.
        if (chosen.isValid())
            setBackgroundColor(chosen);
    });
    form->addRow(QStringLiteral("Colour:"), color);

    auto* useImage = new QRadioButton(QStringLiteral("Size of the background image"), pane);
    useImage->setObjectName(QStringLiteral("useImageForPageSize"));
    auto* useOverride = new QRadioButton(QStringLiteral("This size:"), pane);
    useOverride->setObjectName(QStringLiteral("useOverrideForPageSize"));
    auto* sizes = new QButtonGroup(pane);
    sizes->addButton(useImage);
    sizes->addButton(useOverride);
    Bindings().BindCheck(useImage, Key("useImageForPageSize"));
    Bindings().BindCheck(useOverride, Key("useOverrideForPageSize"));
    // Without a background image there is no size to follow, so this choice is offered only when
    // the page names one.
    Bindings().BindEnabled(useImage, Key("backgroundImageIsNone"), "NegateBoolean");
    form->addRow(useImage);
    auto* width = new QLineEdit(pane);
    width->setObjectName(QStringLiteral("pageWidthOverride"));
    width->setAccessibleName(QStringLiteral("Page width"));
    auto* height = new QLineEdit(pane);
    height->setObjectName(QStringLiteral("pageHeightOverride"));
    height->setAccessibleName(QStringLiteral("Page height"));
    // Letters are refused as they are typed, and a side out of range when
    // done, with the field's message below.
    // A form row is gone while hidden: the message's line is held by a row of its own.
    auto* sizeErrorLine = new QWidget(pane);
    auto* sizeErrorLayout = new QVBoxLayout(sizeErrorLine);
    sizeErrorLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* sizeError = MakeFieldErrorLabel(sizeErrorLine);
    sizeError->setObjectName(QStringLiteral("pageSizeError"));
    sizeErrorLayout->addWidget(sizeError);
    // Each field owns its formatter, while both report into the one error line below them.
    for (QLineEdit* field : { width, height }) {
        auto* formatter = new CPageSizeFormatter(field);
        Bindings().BindText(field, Key(field == width ? "pageWidthOverride" : "pageHeightOverride"), formatter, false);
        ShowFieldErrors(field, formatter, sizeError);
    }
    Bindings().BindEnabled(width, Key("useOverrideForPageSize"));
    Bindings().BindEnabled(height, Key("useOverrideForPageSize"));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(useOverride);
    sizeRow->addWidget(width);
    sizeRow->addWidget(new QLabel(QStringLiteral("×"), pane));
    sizeRow->addWidget(height);
    form->addRow(sizeRow);
    form->addRow(sizeErrorLine);
    auto* presets = new QComboBox(pane);
    presets->setObjectName(QStringLiteral("presets"));
    presets->setAccessibleName(QStringLiteral("Size presets"));
    presets->addItem(QStringLiteral("Presets…"), 0);
    for (const SPreset& preset : kPresets)
        presets->addItem(QStringLiteral("%1 × %2").arg(preset.width).arg(preset.height), preset.tag);
    // The pop-up works as a menu: it returns to its title after a choice, so the same preset can
    // be chosen again after the size was edited by hand. Setting the index from code does not
    // raise activated, so this does not run twice.
    connect(presets, qOverload<int>(&QComboBox::activated), this, [this, presets](int index) {
        if (index > 0)
            usePreset(presets->itemData(index).toInt());
        presets->setCurrentIndex(0);
    });
    Bindings().BindEnabled(presets, Key("useOverrideForPageSize"));
    form->addRow(QStringLiteral("Presets:"), presets);
    return pane;
}

void PageEditorController::_RequestBackgroundList()
{
    // Until the list comes the pop-up offers the page's own image: the
    // window does not wait for the server to answer (it may be busy).
    if (mBackgroundPopup) {
        mBackgroundPopup->clear();
        mBackgroundPopup->addItem(QString::fromLatin1(kBackgroundNone));
        const QString current = ToQString(mPreviewPage->GetImageFileName());
        if (!current.isEmpty()) {
            mBackgroundPopup->insertSeparator(1);
            mBackgroundPopup->addItem(current);
        }
        // The last entry is the right one in both cases. Without an image the list is just the
        // "None" entry at 0; with one it is that entry, a separator, which counts as an item, and
        // the image at 2.
        mBackgroundPopup->setCurrentIndex(mBackgroundPopup->count() - 1);
    }
    // The answer may come after the editor was closed or destroyed, so the callback holds a
    // guarded pointer and checks both. On an error the provisional entries stay and nothing is
    // shown to the user.
    QPointer<PageEditorController> self(this);
    CAppCore::SendRequestAsync(CCString("GetWebBackgroundImageFileList"), GetEmptyPayload(), kImageListTimeoutSec,
        [self](const CXmlContainer& reply, const CCError* error) {
            if (!self || self->IsReleased())
                return;
            if (error) {
                LogCaughtException(CCString("GetWebBackgroundImageFileList"), *error);
                return;
            }
            self->_ShowBackgroundList(reply);
        });
}

// The waiting form of the request, for the Refresh button. An error is thrown, so the caller can
// show it, unlike in _RequestBackgroundList.
void PageEditorController::_FillBackgroundPopUp()
{
    _ShowBackgroundList(
        CAppCore::SendRequest("GetWebBackgroundImageFileList", GetEmptyPayload(), kImageListTimeoutSec));
}

void PageEditorController::_ShowBackgroundList(const CXmlContainer& reply)
{
    mBackgroundImages = FileNames(reply);
    if (!mBackgroundPopup)
        return;
    mBackgroundPopup->clear();
    mBackgroundPopup->addItem(QString::fromLatin1(kBackgroundNone));
    mBackgroundPopup->insertSeparator(1);
    for (const QString& name : mBackgroundImages)
        mBackgroundPopup->addItem(name);
    const QString current = ToQString(mPreviewPage->GetImageFileName());
    // The search returns -1 for a name the server did not list. Found names have an index of 2 or
    // more, since the first entry and the separator lie before them.
    int index = current.isEmpty() ? 0 : mBackgroundPopup->findText(current, Qt::MatchExactly);
    if (index < 0) {
        // The page names an image the server does not list: kept, not offered.
        mBackgroundPopup->addItem(current + QStringLiteral(" (missing)"));
        index = mBackgroundPopup->count() - 1;
        // The entry's text carries a suffix and is no file name, so it must not be selectable by
        // the user; setCurrentIndex below can still show it. The page keeps the real name
        // throughout.
        if (auto* model = qobject_cast<QStandardItemModel*>(mBackgroundPopup->model()))
            model->item(index)->setEnabled(false);
    }
    mBackgroundPopup->setCurrentIndex(index);
}

// Three requests one after the other, each waited for. If one throws, the lists already filled
// stay and the caller leaves its fetched flag unset.
void PageEditorController::_FillControlImageLists() const
{
    const auto fetch = [](const char* subfolder) {
        return FileNames(CAppCore::SendRequest(
            "GetWebControlImageFileList", CXmlContainer(kXmlString, "Data", CCString(subfolder)), kImageListTimeoutSec));
    };
    mDeviceImages = fetch("devices");
    mVariableImages = fetch("variables");
    mStaticImages = fetch("static");
}

void PageEditorController::_FocusOnCanvas()
{
    QPointer<PageCanvasView> canvas(mCanvas);
    // Put off until the present event is done, because the control just used may still take the
    // focus itself. The canvas may be gone by then, hence the guarded pointer.
    QTimer::singleShot(0, this, [canvas] {
        if (canvas)
            canvas->setFocus(Qt::OtherFocusReason);
    });
}

// ---- page properties -------------------------------------------------------------------------

void PageEditorController::_PageChanged()
{
    // The common end of each change to the page's size, colour or background. The page must
    // already hold the new values, since the whole of it is sent here and the canvas reads its
    // size and image from it afterwards.
    mEdited = true;
    updateServerPreview(-1);
    if (mCanvas)
        mCanvas->backgroundChanged();
    _FocusOnCanvas();
}

void PageEditorController::_SetPageSize(const CCPoint& size)
{
    mPreviewPage->SetSize(size);
}

QString PageEditorController::backgroundImageName() const
{
    const CCString& name = mPreviewPage->GetImageFileName();
    return name.IsEmpty() ? QString::fromLatin1(kBackgroundNone) : ToQString(name);
}

void PageEditorController::setBackgroundImageName(const QString& name)
{
    // Without an image the page goes back to the numbers in the size fields, and the choice
    // returns to its own size whatever it was before.
    if (name.isEmpty() || name == QLatin1String(kBackgroundNone)) {
        mPreviewPage->SetImageFileName(CCString());
        _SetPageSize(CCPoint { mPageWidthOverride, mPageHeightOverride });
        mUseOverrideForPageSize = true;
    } else {
        // Must be read before the new name is set, as it decides about the size. A first image
        // brings its size and makes the page follow it: from 1024 by 768, an image of 640 by 832
        // gives a page of that size. Replacing an image changes the size only if the page was
        // following the old one.
        const bool hadNoImage = mPreviewPage->GetImageFileName().IsEmpty();
        mPreviewPage->SetImageFileName(FromQString(name));
        CCPoint size;
        // An image that does not load leaves the page as large as it was.
        if ((!mUseOverrideForPageSize || hadNoImage) && _BackgroundImageSize(mPreviewPage->GetImageFileName(), size)) {
            _SetPageSize(size);
            if (hadNoImage)
                mUseOverrideForPageSize = false;
        }
    }
    NotifyChanged("backgroundImageName");
    NotifyChanged("backgroundImageIsNone");
    NotifyChanged("useOverrideForPageSize");
    NotifyChanged("useImageForPageSize");
    _PageChanged();
}

void PageEditorController::setUseImageForPageSize(bool use)
{
    // When the user switches radio buttons, the one going off reports false. Only the one going on
    // acts, or the change would be made twice.
    if (!use)
        return;
    CCPoint size;
    if (mPreviewPage->GetImageFileName().IsEmpty()
        || !_BackgroundImageSize(mPreviewPage->GetImageFileName(), size)) {
        // The image gives no size, so the choice falls back. Announcing both keys puts the radio
        // buttons right, while the page is left unchanged and nothing is sent.
        mUseOverrideForPageSize = true;
        NotifyChanged("useOverrideForPageSize");
        NotifyChanged("useImageForPageSize");
        return;
    }
    mUseOverrideForPageSize = false;
    NotifyChanged("useOverrideForPageSize");
    NotifyChanged("useImageForPageSize");
    _SetPageSize(size);
    _PageChanged();
}

void PageEditorController::setUseOverrideForPageSize(bool use)
{
    if (!use)
        return;
    mUseOverrideForPageSize = true;
    NotifyChanged("useOverrideForPageSize");
    NotifyChanged("useImageForPageSize");
    // The fields may hold other numbers than the page has now, for example after it followed an
    // image, so the size has to be applied and not just the flag.
    _SetPageSize(CCPoint { mPageWidthOverride, mPageHeightOverride });
    _PageChanged();
}

void PageEditorController::setPageWidthOverride(const QVariant& value)
{
    const std::optional<std::int64_t> width = ClampPageSize(value);
    if (!width) {
        // Nothing has changed, but the announcement makes the field show the stored width again in
        // place of the refused text.
        NotifyChanged("pageWidthOverride");
        return;
    }
    mPageWidthOverride = *width;
    // Announced even before the mode is looked at, since the stored number may differ from what
    // was entered: an empty field comes back as 5.
    NotifyChanged("pageWidthOverride");
    // While the page follows its image the width is only remembered, and setUseOverrideForPageSize
    // applies it later.
    if (!mUseOverrideForPageSize)
        return;
    // The last size set by hand becomes the size of the next new page. Both sides are stored as
    // one point, so the other side's present value goes along.
    if (CPrefMgr* prefs = Prefs())
        prefs->SetPrefPoint(kDefaultSizePref, mPageWidthOverride, mPageHeightOverride, true);
    _SetPageSize(CCPoint { mPageWidthOverride, mPageHeightOverride });
    _PageChanged();
}

// Works as setPageWidthOverride does, for the other side. The two must be kept alike, since a
// preset passes through both.
void PageEditorController::setPageHeightOverride(const QVariant& value)
{
    const std::optional<std::int64_t> height = ClampPageSize(value);
    if (!height) {
        NotifyChanged("pageHeightOverride");
        return;
    }
    mPageHeightOverride = *height;
    NotifyChanged("pageHeightOverride");
    if (!mUseOverrideForPageSize)
        return;
    if (CPrefMgr* prefs = Prefs())
        prefs->SetPrefPoint(kDefaultSizePref, mPageWidthOverride, mPageHeightOverride, true);
    _SetPageSize(CCPoint { mPageWidthOverride, mPageHeightOverride });
    _PageChanged();
}

QColor PageEditorController::backgroundColor() const
{
    const CCColor& c = mPreviewPage->GetColor();
    return QColor(c.red, c.green, c.blue);
}

void PageEditorController::setBackgroundColor(const QColor& color)
{
    if (!color.isValid())
        return;
    // The limits are tested before the conversion, because a component outside 0 to 1 would wrap
    // around in a byte. Values between are rounded to the nearest step: 0.5 is 127.5 and becomes
    // 128.
    const auto component = [](float c) -> std::uint8_t {
        if (c < 0)
            return 0;
        if (c >= 1)
            return 255;
        return static_cast<std::uint8_t>(std::lround(c * 255.0f));
    };
    const QColor rgb = color.toRgb();
    mPreviewPage->SetColor(CCColor { component(rgb.redF()), component(rgb.greenF()), component(rgb.blueF()) });
    NotifyChanged("backgroundColor");
    _PageChanged();
}

void PageEditorController::usePreset(int tag)
{
    // The size used for a tag that is not in the table.
    int width = 200;
    int height = 600;
    for (const SPreset& preset : kPresets)
        if (preset.tag == tag) {
            width = preset.width;
            height = preset.height;
        }
    // Each setter sends the page on its own, so the page passes through a mixed size: from 1024 by
    // 768, tag 1 gives 1024 by 416 and then 320 by 416. The stored default size takes the same two
    // steps.
    setPageHeightOverride(height);
    setPageWidthOverride(width);
}

// Reads the values through the keys, and so from the preferences, which means a setter must store
// its value before it calls this.
void PageEditorController::_DisplayPrefChanged()
{
    if (mCanvas)
        mCanvas->displayPrefChanged(ValueForKey("showGrid").toBool(), ValueForKey("snapGrid").toBool(),
            ValueForKey("gridSize").toInt(), ValueForKey("showZOrder").toBool());
}

namespace {

void StoreDisplayPref(const CCString& key, const CXmlContainer& value)
{
    CPrefMgr* prefs = Prefs();
    if (!prefs)
        return;
    prefs->SetPref(value, true);
    // Storing does not by itself run the handlers here, so they are called to let other users of
    // the preference follow the change.
    prefs->CallChangeHandlers();
    (void)key;
}

CXmlContainer BoolPref(const CCString& key, bool value)
{
    // The container's name is the preference's key; SetPref gets no other hint where the value
    // belongs.
    CXmlContainer pref(kXmlBool, key);
    pref.SetBool(value);
    return pref;
}

} // namespace

void PageEditorController::setShowGrid(bool show)
{
    // The order matters: store, announce, tell the canvas. The latter two read the preference
    // back, so an earlier call would pass on the old value.
    StoreDisplayPref(kShowGridPref, BoolPref(kShowGridPref, show));
    NotifyChanged("showGrid");
    _DisplayPrefChanged();
    _FocusOnCanvas();
}

void PageEditorController::setSnapGrid(bool snap)
{
    StoreDisplayPref(kSnapGridPref, BoolPref(kSnapGridPref, snap));
    NotifyChanged("snapGrid");
    _DisplayPrefChanged();
    _FocusOnCanvas();
}

void PageEditorController::setShowZOrder(bool show)
{
    StoreDisplayPref(kShowZOrderPref, BoolPref(kShowZOrderPref, show));
    NotifyChanged("showZOrder");
    _DisplayPrefChanged();
    _FocusOnCanvas();
}

void PageEditorController::setGridSize(int size)
{
    if (CPrefMgr* prefs = Prefs()) {
        // Clamped again because the value can also come through the key and not only from the
        // limited spin box.
        prefs->SetPrefInteger(kGridSizePref, std::clamp(size, 2, 200), true);
        prefs->CallChangeHandlers();
    }
    // Unlike the other display setters this one leaves the focus alone: the spin box reports while
    // its number is being typed, and moving the focus would take the keyboard away after the first
    // digit.
    NotifyChanged("gridSize");
    _DisplayPrefChanged();
}

// ---- elements --------------------------------------------------------------------------------

void PageEditorController::dupPageElemHit()
{
    try {
        // Adding elements during a drag would pull the page from under the canvas, which holds
        // positions and indexes from the start of its gesture.
        if (mSelection.empty() || isGestureRunning())
            return;
        bool skipped = false;
        std::uint64_t copies = 0;
        const std::vector<int> selection = mSelection;
        for (int index : selection) {
            CPageElem copy = mPreviewPage->GetPageElem(static_cast<std::uint64_t>(index));
            // A page may hold only one status and one icon element, so these are left out and the
            // user is told once at the end, after the rest has been copied.
            if (copy.GetControlType() == kPageControl_ServerStatus
                || copy.GetControlType() == kPageControl_ServerIcon) {
                skipped = true;
                continue;
            }
            const CCPoint at = copy.GetPosition();
            // Shifted by 15 both ways so that the copy does not lie exactly over its original.
            copy.SetPosition(CCPoint { at.x + 15, at.y + 15 });
            mPreviewPage->AddPageElem(copy);
            ++copies;
        }
        mSelection.clear();
        const std::uint64_t count = mPreviewPage->GetCount();
        // New elements are appended, so the copies are the last ones of the page. With 5 elements
        // and two copies the count is 7, and 5 and 6 become the selection.
        for (std::uint64_t i = count - copies; i < count; ++i)
            mSelection.push_back(static_cast<int>(i));
        NotifyChanged("hasSelection");
        mEdited = true;
        updateServerPreview(-1);
        if (mCanvas)
            mCanvas->update();
        mInspector->updateInspectorView(false);
        if (skipped)
            RunAlertForKey(CCString("ErrOnlyOneStatusControlPerControlPage"), window(), [] {});
        _FocusOnCanvas();
    } catch (...) {
        AlertCaughtError(CCString("dupPageElemHit"), CCString(), window());
    }
}

void PageEditorController::delPageElemHit()
{
    try {
        if (mSelection.empty() || isGestureRunning())
            return;
        std::vector<int> sorted = mSelection;
        std::sort(sorted.begin(), sorted.end());
        // Removed from the highest index down, because a removal moves the later elements forward.
        // For 1 and 3, removing 1 first would make the old 3 a 2, and the wrong element would go.
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
            mPreviewPage->RemovePageElem(static_cast<std::uint64_t>(*it));
        mSelection.clear();
        // The element just before the lowest removed one becomes the selection. It was not removed
        // and its index has not moved. If element 0 was among those removed, the selection stays
        // empty.
        if (sorted.front() > 0)
            mSelection.push_back(sorted.front() - 1);
        NotifyChanged("hasSelection");
        mEdited = true;
        updateServerPreview(-1);
        mInspector->updateInspectorView(true);
        _FocusOnCanvas();
    } catch (...) {
        AlertCaughtError(CCString("delPageElemHit"), CCString(), window());
    }
}

void PageEditorController::newPageElemHit()
{
    // An alert below runs the loop, during which the connection may end and
    // this editor go.
    const CModalGuard guard(this);
    try {
        std::int32_t type = kPageControl_Device;
        if (CPrefMgr* prefs = Prefs())
            type = static_cast<std::int32_t>(prefs->GetPrefInteger(CCString(kPrefDefaultControlType)));
        // The type comes from a preference and may be one that a page can hold only once, so the
        // page is searched before anything is made.
        if ((type == kPageControl_ServerStatus || type == kPageControl_ServerIcon)
            && mPreviewPage->CountElemsOfType(type) > 0) {
            RunAlertForKey(CCString("ErrOnlyOneStatusControlPerControlPage"), window(), [] {});
            return;
        }
        CPageElem elem;
        SetElemPropsFromPrefsForType(elem, type, nullptr, mInspector->pickers());
        // Centred in the part of the page the user sees.
        CCPoint centre { mPreviewPage->GetSize().x / 2, mPreviewPage->GetSize().y / 2 };
        if (mCanvas && mScroll) {
            // The scroll area's viewport expressed in canvas coordinates, so the new element
            // appears where the user is looking and not somewhere scrolled away. The middle of the
            // page set above is only the fallback for an editor without a window.
            const QRect visible(mCanvas->mapFrom(mScroll->viewport(), QPoint(0, 0)), mScroll->viewport()->size());
            centre = mCanvas->convertToDbCoords(visible.center());
        }
        const CCPoint size = elem.GetSize();
        // The position is the top-left corner, so half the size is taken off: a centre of 400, 300
        // and an element of 100 by 50 give 350, 275. The element's properties must be set before,
        // as they decide its size.
        elem.SetPosition(CCPoint { centre.x - size.x / 2, centre.y - size.y / 2 });
        mPreviewPage->AddPageElem(elem);
        mEdited = true;
        updateServerPreview(-1);
        mSelection.assign(1, static_cast<int>(mPreviewPage->GetCount() - 1));
        NotifyChanged("hasSelection");
        mInspector->updateInspectorView(true);
    } catch (...) {
        AlertCaughtError(CCString("newPageElemHit"), CCString(), window());
        // After the alert the editor may no longer exist. A false guard means that no member may
        // be touched, which includes the focus call below.
        if (!guard)
            return;
    }
    _FocusOnCanvas();
}

// ---- selection -------------------------------------------------------------------------------

bool PageEditorController::selectionContains(int index) const
{
    return index >= 0 && std::find(mSelection.begin(), mSelection.end(), index) != mSelection.end();
}

// Keeps the order of selection and refuses an index already in the list; delPageElemHit relies on
// that, since a doubled index would remove two elements. Only negative indexes are turned away, so
// the caller must pass one the page has. With updateInspector false the inspector is left as it
// was until selectionChangeEnd. The result tells whether anything changed.
bool PageEditorController::addToSelection(int index, bool updateInspector)
{
    if (index < 0 || selectionContains(index))
        return false;
    mSelection.push_back(index);
    NotifyChanged("hasSelection");
    if (updateInspector)
        mInspector->updateInspectorView(true);
    return true;
}

bool PageEditorController::removeFromSelection(int index, bool updateInspector)
{
    const auto found = std::find(mSelection.begin(), mSelection.end(), index);
    if (index < 0 || found == mSelection.end())
        return false;
    mSelection.erase(found);
    NotifyChanged("hasSelection");
    if (updateInspector)
        mInspector->updateInspectorView(true);
    return true;
}

// A negative index clears the selection, as after a click on empty ground. False means the
// selection already was as asked, and then nothing is announced.
bool PageEditorController::setSingleSelection(int index, bool updateInspector)
{
    if (index < 0) {
        if (mSelection.empty())
            return false;
        mSelection.clear();
    } else {
        if (mSelection.size() == 1 && mSelection[0] == index)
            return false;
        mSelection.assign(1, index);
    }
    NotifyChanged("hasSelection");
    if (updateInspector)
        mInspector->updateInspectorView(true);
    return true;
}

void PageEditorController::selectAllElems()
{
    mSelection.clear();
    for (std::uint64_t i = 0; i < mPreviewPage->GetCount(); ++i)
        mSelection.push_back(static_cast<int>(i));
    NotifyChanged("hasSelection");
    mInspector->updateInspectorView(true);
}

void PageEditorController::selectionChangeEnd()
{
    mInspector->updateInspectorView(true);
}

void PageEditorController::updateCanvasView()
{
    if (mCanvas)
        mCanvas->update();
}

void PageEditorController::updateUrlImageCache(const CCString& oldUrl, const CCString& newUrl)
{
    if (mCanvas)
        mCanvas->updateUrlImageCache(oldUrl, newUrl);
}

// The bounds that are lined up with the grid: captions do not count, so elements align by their
// own edges. The caption stands in only for an element whose own rectangle is empty, which would
// otherwise add nothing.
CCRect PageEditorController::getSelectionListSnapBounds() const
{
    CCRect bounds = CCRect::Empty();
    for (int index : mSelection) {
        const CPageElem& elem = mPreviewPage->GetPageElem(static_cast<std::uint64_t>(index));
        const CCRect rect = PageElemRect(elem);
        bounds = UnionRect(bounds, IsEmptyRect(rect) ? PageCaptionRect(elem, rect) : rect);
    }
    return bounds;
}

// Larger than the snap bounds: the caption counts for each element, and every rectangle is grown
// by 40 and 15 before it joins the others.
CCRect PageEditorController::getSelectionListQuickRedrawBounds() const
{
    CCRect bounds = CCRect::Empty();
    for (int index : mSelection) {
        const CPageElem& elem = mPreviewPage->GetPageElem(static_cast<std::uint64_t>(index));
        const CCRect rect = PageElemRect(elem);
        bounds = UnionRect(bounds, GrowRect(UnionRect(rect, PageCaptionRect(elem, rect)), 40, 15));
    }
    return bounds;
}

// ---- the server's preview page ---------------------------------------------------------------

void PageEditorController::updateServerPreview(int index)
{
    if (!mPreviewPage || mPreviewPageName.IsEmpty())
        ThrowError(CCString(kUnexpectedNullError), CCString("no preview page"));
    // Set here because the canvas and the inspector report their changes through this method, so a
    // moved element counts as an unsaved edit without their doing more.
    mEdited = true;
    CDatabaseClient& database = Database();
    // A negative index replaces the whole page, else a single element is sent with its index. The
    // short form fits only if the server's page has the same elements in the same order, so
    // adding, removing or reordering needs -1. The page is addressed by its preview name, as the
    // local copy has no ID.
    if (index < 0)
        database.ReplaceControlPageByName(mPreviewPageName, *mPreviewPage, false);
    else
        database.PreviewControlPageElemChange(CElemID(mPreviewPageName),
            mPreviewPage->GetPageElem(static_cast<std::uint64_t>(index)), static_cast<std::uint64_t>(index));
}

QByteArray PageEditorController::getSelectionDataForDragAndCopyForType(int type) const
{
    if (mSelection.empty())
        return QByteArray();
    std::vector<std::string> texts;
    for (int index : mSelection) {
        // Each element is written on its own, in the order of selection and not of the page.
        CXmlDict dict = mPreviewPage->GetPageElem(static_cast<std::uint64_t>(index)).WriteElemDict(kElemDictForm_Server, false);
        texts.push_back(CXmlWriter::ToText(CXmlContainer(dict)).GetStdString());
    }
    std::string out;
    // Type 1 puts the element texts straight into one list element; any other type gives the
    // dictionary, in which they are strings beside the preview page's name.
    if (type == 1) {
        out = "<PageElemList type=\"vector\">";
        for (const std::string& text : texts)
            out += text;
        out += "</PageElemList>";
    } else {
        // The page's name is no XML name: it goes beside the texts, not as their key.
        CXmlDict archive(CCString("Data"));
        archive["PageName"].SetString(mPreviewPageName);
        CXmlVector list(CCString("PageElemTexts"));
        for (const std::string& text : texts)
            list.Append(CCString(text));
        archive.Add(list);
        out = CXmlWriter::ToText(CXmlContainer(archive)).GetStdString();
    }
    return QByteArray::fromStdString(out);
}

// ---- other actions ---------------------------------------------------------------------------

void PageEditorController::backgroundImageRefreshHit()
{
    try {
        _FillBackgroundPopUp();
        const CCString& name = mPreviewPage->GetImageFileName();
        if (!name.IsEmpty()) {
            // The cached picture must go before the size is measured, or a file replaced on the
            // server would still be measured by its old content. The size is taken over only if
            // the page follows its image and the image loads; the canvas redraws in either case.
            CImageMgr::FlushBackgroundImage(name);
            CCPoint size;
            if (!mUseOverrideForPageSize && _BackgroundImageSize(name, size))
                _SetPageSize(size);
            _PageChanged();
        }
    } catch (...) {
        AlertCaughtError(CCString("backgroundImageRefreshHit"), CCString(), window());
    }
}

void PageEditorController::backgroundImageShowFolderHit()
{
    const CModalGuard guard(this);
    try {
        // The command goes to the server, so the folder would open on the server's computer. It is
        // sent only when the connection is local, and otherwise the user is told why nothing
        // opens.
        if (CAppCore::IsLocalConnection())
            CAppCore::SendCommand("ShowWebBackgroundImagesFolder", CCString(), false, 10);
        else
            RunAlertForKey(CCString("ErrRestrictedToLocal"), window(), [] {});
    } catch (...) {
        AlertCaughtError(CCString("backgroundImageShowFolderHit"), CCString(), window());
        if (!guard)
            return;
    }
    _FocusOnCanvas();
}

void PageEditorController::browserPreviewHit()
{
    const CModalGuard guard(this);
    try {
        CCString path = CAppCore::GetString("WebControlPageNameURL");
        // Leading slashes are taken off one by one, so "//pages/" becomes "pages/" before the page
        // name is added. An empty path ends the loop at once.
        while (path.GetLength() > 0 && path.GetCString()[0] == '/')
            path = CCString(path.GetCString() + 1);
        // The client percent-encodes the path before a browser sees it.
        CClientMgr::OpenServerWebPage(path + mPreviewPageName);
    } catch (...) {
        AlertCaughtError(CCString("browserPreviewHit"), CCString(), window());
        if (!guard)
            return;
    }
    _FocusOnCanvas();
}

// ---- OK and Cancel ---------------------------------------------------------------------------

void PageEditorController::updateHit()
{
    try {
        // An answer is still awaited or the editor is already closing; a second press must not
        // send the page twice.
        if (mSaving || IsReleased())
            return;
        // A field still being edited has not passed on its text yet. Without this step the save
        // would miss it, and a text the field refuses stops the save.
        if (!commitEditing()) {
            TellRefusedField();
            return;
        }
        const CCString name = FromQString(mNewNameStr);
        // A saved page may keep its own name; a new page's proposed name may
        // have been taken since the editor opened, so it is checked always.
        if (name.IsEmpty() || CControlPage::IsPreviewName(name)
            || ((!mReplaceExisting || name != mOrigNameStr) && Database().ControlPageNameExists(name))) {
            RunAlertForKey(CCString("ErrNeedUniqueControlPageName"), window(), [] {});
            return;
        }
        // The preview copy must keep its own name, as it stays on the server if the save is
        // refused. So the real name, the notes and the tab bar option go into a second copy.
        CControlPage saved(*mPreviewPage);
        saved.SetName(name);
        saved.SetDescription(FromQString(mNewDescStr));
        saved.SetHideTabBarInTavik(mHideTabBarInTavik);
        QPointer<PageEditorController> self(this);
        // The answer comes later, when the editor may be gone. The window stays open until
        // _SaveDone has seen that the server took the page.
        auto answered = [self](const CXmlContainer&, const CCError* error) {
            if (self && !self->IsReleased())
                self->_SaveDone(error);
        };
        // Set before the request is sent, so that an answer, however soon, finds it set and clears
        // it last.
        mSaving = true;
        NotifyChanged("isSaving");
        if (mReplaceExisting) {
            // Addressed by ID and not by name, so a renamed page replaces its original and is not
            // added beside it.
            Database().ReplaceControlPageAsync(mOrigElemID, saved, true, answered);
        } else {
            std::uint64_t folderId = 0;
            if (CAppEdge* edge = CAppEdge::GetInstance())
                folderId = edge->GetSelectedFolderIdForType(kElemType_ControlPage);
            Database().AddControlPageAsync(saved, CElemID(folderId), true, answered);
        }
    } catch (...) {
        // The request did not get away, so no answer will clear the flag; left set, it would keep
        // OK disabled for good. A failure before the flag was set skips this.
        if (mSaving) {
            mSaving = false;
            NotifyChanged("isSaving");
        }
        AlertCaughtError(CCString("updateHit"), CCString("The control page could not be saved."), window());
    }
}

bool PageEditorController::HasUnsavedEdits() const
{
    // The name is compared because its key does not set mEdited, so a name typed and then changed
    // back counts as no edit.
    return mEdited || mNewNameStr != ToQString(mOrigNameStr);
}

void PageEditorController::_SaveDone(const CCError* error)
{
    mSaving = false;
    NotifyChanged("isSaving");
    if (!error) {
        // The preview has done its work once the real page is stored. It goes before releaseAll,
        // which must come last, as the editor may not be used after it.
        _RemoveOwnPreview();
        releaseAll();
        return;
    }
    // Refused: every edit stays, the preview page too, and the server says why.
    RunErrorAlert(*error, CCString("The control page could not be saved."), window(), [] {});
}

// Drops the edits without asking. A preview that cannot be removed is only logged, so the window
// closes in any case.
void PageEditorController::cancelHit()
{
    try {
        _RemoveOwnPreview();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
    releaseAll();
}

// _RemoveOwnPreview deletes by name in whatever database is current. The check keeps it from
// reaching into another one when this editor's connection is no longer the current one.
void PageEditorController::LeavingConnection()
{
    // The preview lives on the server only while the editor is open; this
    // is the last moment it can be taken back from the database that holds it.
    if (IsBoundConnectionCurrent())
        _RemoveOwnPreview();
}

void PageEditorController::ConnectionEnded()
{
    // The connection that held the preview page is gone: nothing is sent.
    mPreviewAdded = false;
    // The name is given up by hand here, since _RemoveOwnPreview returns early once mPreviewAdded
    // is false.
    PreviewNamesInUse().erase(mPreviewPageName);
    releaseAll();
}

// The canvas holds plain pointers to the page and to this editor. They are cleared here, so that a
// late paint or mouse event finds no page instead of one that is gone.
void PageEditorController::ReleaseParts()
{
    if (mCanvas)
        mCanvas->setControlPage(nullptr, nullptr);
}
