// The inspector's widgets: the element pane and the several-element pane of
// the page editor's tab view. They show the inspector's keys and hand the
// user's changes to its setters; nothing here edits the page itself.

#include "ui/pages/PageInspector.h"

#include "controlpages/PageElem.h"
#include "platform/StringBridge.h"
#include "ui/kit/ColourChooser.h"
#include "ui/kit/PopUps.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// One pop-up entry: the text the user sees and the number that is stored in the element. Selection
// goes by the tag, so entries can be reordered or retitled without touching stored pages, while
// changing a tag changes what is stored.
struct STagged
{
    QString title;
    qlonglong tag;
};

// The tags are the control type constants that _RefreshPanes compares against when it chooses
// which group boxes to show. A type added here also needs its case there, or its element gets no
// box of its own. The list is built on the first call and shared afterwards.
const std::vector<STagged>& ControlTypes()
{
    static const std::vector<STagged> items { { QStringLiteral("Device State"), kPageControl_Device },
        { QStringLiteral("Variable Value"), kPageControl_Variable },
        { QStringLiteral("Image or Text"), kPageControl_Image },
        { QStringLiteral("Refreshing Image"), kPageControl_RefreshingImage },
        { QStringLiteral("Server Status"), kPageControl_ServerStatus },
        { QStringLiteral("Server Icon"), kPageControl_ServerIcon } };
    return items;
}

// Rows follow reading order and not the tag order: Centre is row 1 but tag 2, Right is row 2 but
// tag 1. Passing a row number where the tag is expected would swap the two.
const std::vector<STagged>& Alignments()
{
    static const std::vector<STagged> items { { QStringLiteral("Left"), 0 }, { QStringLiteral("Centre"), 2 },
        { QStringLiteral("Right"), 1 } };
    return items;
}

// The tags have gaps, since 3 has no entry. An element that stores 3 gets a disabled "3" item from
// FillTagged, so looking at it does not change it.
const std::vector<STagged>& Placements()
{
    static const std::vector<STagged> items { { QStringLiteral("Above"), 0 }, { QStringLiteral("Below"), 2 },
        { QStringLiteral("Left"), 4 }, { QStringLiteral("Right"), 5 }, { QStringLiteral("Centred on"), 1 } };
    return items;
}

const std::vector<STagged>& Fonts()
{
    // The list is built by a lambda that runs once, on the first call, because the titles come
    // from GetPageFontName and cannot be written as a constant list. A stored type outside these
    // numbers, such as 4, appears as a disabled "Font 4".
    static const std::vector<STagged> items = [] {
        std::vector<STagged> fonts;
        for (int type : { 0, 1, 2, 3, 20, 21, 22, 23, 24, 25, 100, 101, 200, 201, 300 })
            fonts.push_back({ ToQString(GetPageFontName(type)), type });
        return fonts;
    }();
    return items;
}

// kPageClientAction_GoToPage2 is left out, so it cannot be picked here. _RefreshPanes gives an
// element that already has it a disabled item with a title of its own.
const std::vector<STagged>& ClientActions()
{
    static const std::vector<STagged> items { { QStringLiteral("None"), kPageClientAction_None },
        { QStringLiteral("Go to Control Page"), kPageClientAction_GoToPage },
        { QStringLiteral("Open URL"), kPageClientAction_OpenURL } };
    return items;
}

// Fills the pop-up and selects the tag. A tag no item has (a stored value
// this client does not offer, or a reference its lists lack) gets a disabled
// item of its own, so that the pop-up shows it and nobody can choose it.
void FillTagged(
    QComboBox* popUp, const std::vector<STagged>& items, const QVariant& current, const QString& missing)
{
    // Signals stay blocked until return, because clearing and refilling moves the current index
    // several times. With Alignments() and a stored 3, no row matches, so a fourth row "3" is
    // added at index 3, disabled and selected. With a stored 2, row 1 (Centre) is selected and
    // nothing is added.
    const QSignalBlocker block(popUp);
    popUp->clear();
    for (const STagged& item : items)
        AddPopUpItem(popUp, item.title, item.tag);
    int index = current.isValid() ? IndexOfPopUpItemWithTag(popUp, current.toLongLong()) : -1;
    if (index < 0 && current.isValid() && !missing.isEmpty()) {
        index = AddPopUpItem(popUp, missing, current.toLongLong());
        SetPopUpItemEnabled(popUp, index, false);
    }
    // This must run even when index is -1: a combo box selects the first item put into it when it
    // was empty, so without it an element with no value would appear to have the first one.
    popUp->setCurrentIndex(index);
}

// A pop-up of the editor's devices, variables or pages: filled once (the
// lists may be long and do not change while the editor is open); each
// update only selects, adding the disabled item of a missing reference at
// the end and dropping the one before.
void SyncPicker(QComboBox* popUp, const std::vector<SPagePickerItem>& items, std::uint64_t current,
    const QString& missing)
{
    // The two flags are kept as dynamic properties of the pop-up, so they live exactly as long as
    // its items do. A property that was never set reads as false, which makes the first call fill
    // the list.
    const QSignalBlocker block(popUp);
    const char* filled = "pickerFilled";
    const char* missingTag = "pickerMissing";
    if (!popUp->property(filled).toBool()) {
        popUp->clear();
        // IDs are unsigned but tags are signed. The lookup below applies the same cast, so an ID
        // above the signed range still finds its own item.
        for (const SPagePickerItem& item : items)
            AddPopUpItem(popUp, ToQString(item.name), static_cast<qlonglong>(item.id));
        popUp->setProperty(filled, true);
    }
    // The old missing item is dropped before the lookup, and it must be the last row for this to
    // remove the right one. With three devices and a stored ID 99, row 3 is added for 99. If the
    // next element uses a listed device, row 3 goes away and the listed row is selected, so the
    // pop-up never collects stale entries.
    if (popUp->property(missingTag).toBool()) {
        popUp->removeItem(popUp->count() - 1);
        popUp->setProperty(missingTag, false);
    }
    // An ID of 0 means no reference: nothing is looked up, no missing item is added and the pop-up
    // shows no selection.
    int index = -1;
    if (current != 0) {
        index = IndexOfPopUpItemWithTag(popUp, static_cast<qlonglong>(current));
        if (index < 0) {
            index = AddPopUpItem(popUp, missing, static_cast<qlonglong>(current));
            SetPopUpItemEnabled(popUp, index, false);
            popUp->setProperty(missingTag, true);
        }
    }
    popUp->setCurrentIndex(index);
}

// The image pop-up: "None", the server's files, and a stored name the server
// does not list as a disabled item.
void FillImages(QComboBox* popUp, const std::vector<QString>& files, const QString& current)
{
    // This pop-up is refilled on each call, unlike the pickers, and its items carry no tags: the
    // visible title is the value. A listed file's title must therefore stay exactly its name.
    const QSignalBlocker block(popUp);
    popUp->clear();
    popUp->addItem(QStringLiteral("None"));
    for (const QString& file : files)
        popUp->addItem(file);
    int index = popUp->findText(current, Qt::MatchExactly);
    if (index < 0) {
        // The suffix makes this title differ from the stored name. It cannot reach the setter as a
        // file name, because the item is disabled and the onTitle handler skips disabled rows.
        popUp->addItem(current + QStringLiteral(" (missing)"));
        index = popUp->count() - 1;
        SetPopUpItemEnabled(popUp, index, false);
    }
    popUp->setCurrentIndex(index);
}

// A field that has the focus is left alone, so a refresh caused by the user's own typing cannot
// move the cursor or replace half-typed text. Equal text is skipped too, because setText resets
// the cursor and the undo history.
void SetTextIfIdle(QLineEdit* field, const QString& text)
{
    if (field->text() != text && !field->hasFocus()) {
        const QSignalBlocker block(field);
        field->setText(text);
    }
}

QComboBox* Popup(QWidget* parent, const char* name)
{
    auto* popUp = new QComboBox(parent);
    popUp->setObjectName(QString::fromLatin1(name));
    return popUp;
}

// Returns the box and hands its layout back through form. _BuildElemPane reuses one form variable
// for all its groups, so a group's rows must be added before the next call replaces the pointer.
QGroupBox* Group(QWidget* parent, const QString& title, const char* name, QFormLayout*& form)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    form = new QFormLayout(box);
    return box;
}

} // namespace

// Borrowed pointers to the controls that _RefreshPanes updates; Qt's parent widgets own them.
// AttachTabs sets multiCount through _BuildMultiPane, while the rest stay null until
// _BuildElemPane has run, so they may be used only once mElemPane is set.
struct PageInspector::SWidgets
{
    QComboBox* type = nullptr;
    QGroupBox* deviceBox = nullptr;
    QComboBox* device = nullptr;
    QComboBox* subKeys = nullptr;
    QComboBox* deviceImage = nullptr;
    QGroupBox* variableBox = nullptr;
    QComboBox* variable = nullptr;
    QComboBox* variableImage = nullptr;
    QGroupBox* staticBox = nullptr;
    QComboBox* staticImage = nullptr;
    QGroupBox* refreshBox = nullptr;
    QLineEdit* url = nullptr;
    QDoubleSpinBox* duration = nullptr;
    QSpinBox* width = nullptr;
    QSpinBox* height = nullptr;
    QGroupBox* stateBox = nullptr;
    QRadioButton* showImage = nullptr;
    QRadioButton* showText = nullptr;
    QComboBox* alignment = nullptr;
    QComboBox* stateFont = nullptr;
    QSpinBox* stateSize = nullptr;
    QPushButton* stateColor = nullptr;
    QLineEdit* caption = nullptr;
    QComboBox* placement = nullptr;
    QComboBox* captionFont = nullptr;
    QSpinBox* captionSize = nullptr;
    QPushButton* captionColor = nullptr;
    QButtonGroup* shows = nullptr;
    QFormLayout* actionForm = nullptr;
    QComboBox* clientAction = nullptr;
    QComboBox* page = nullptr;
    QLineEdit* linkUrl = nullptr;
    QCheckBox* newWindow = nullptr;
    QLabel* actionDescription = nullptr;
    QLabel* multiCount = nullptr;
};

// The host is kept as a reference and must outlive the inspector. No widget is made here; that
// waits for AttachTabs.
PageInspector::PageInspector(IPageInspectorHost& host, SPagePickers pickers)
    : mHost(host)
    , mPickers(std::move(pickers))
    , mW(std::make_unique<SWidgets>())
{
}

// Defined here and not in the header because mW is a unique_ptr to SWidgets, which is an
// incomplete type there. Deleting it needs the full definition above.
PageInspector::~PageInspector() = default;

// Call this once, when the tab view holds just the page's own tab. _RefreshPanes addresses the two
// tabs added here by the fixed indexes 1 and 2, so another tab before them, or a different order,
// would show the wrong pane.
void PageInspector::AttachTabs(QTabWidget* tabs)
{
    mTabs = tabs;
    mElemScroll = new QScrollArea(tabs);
    mElemScroll->setObjectName(QStringLiteral("controlsBasicElemView"));
    mElemScroll->setWidgetResizable(true);
    mElemScroll->setFrameShape(QFrame::NoFrame);
    // The element pane is built when an element is first selected: the
    // editor opens with nothing selected, and its many controls would
    // otherwise cost every opening.
    tabs->addTab(mElemScroll, QStringLiteral("Element"));
    // The several-element pane is built at once, and before the refresh below, which returns early
    // while mMultiPane is null.
    mMultiPane = _BuildMultiPane(tabs);
    tabs->addTab(mMultiPane, QStringLiteral("Selection"));
    _RefreshPanes();
}

QPushButton* PageInspector::_ColourButton(QWidget* parent, const char* name, const std::string& key)
{
    auto* button = new QPushButton(QStringLiteral("Colour…"), parent);
    button->setObjectName(QString::fromLatin1(name));
    // The slot runs long after this call, so it keeps its own copy of key and reads the colour at
    // the moment of the click. The chooser thus starts from the element selected then. An invalid
    // result changes nothing.
    connect(button, &QPushButton::clicked, this, [this, key, button] {
        const QColor chosen
            = ChooseColour(Value(key).value<QColor>(), button->window(), QStringLiteral("Colour"));
        if (chosen.isValid())
            SetValue(key, chosen);
    });
    return button;
}

// Builds the controls and their connections but leaves the pop-ups empty; _RefreshPanes fills them
// and sets the values. Handlers for signals that a refresh can trigger check mRefreshing. Those
// using clicked or textEdited do not need to, since Qt sends these for user input and not for
// setChecked or setText.
QWidget* PageInspector::_BuildElemPane(QWidget* parent)
{
    SWidgets& w = *mW;
    auto* pane = new QWidget(parent);
    auto* column = new QVBoxLayout(pane);
    // Connects a pop-up whose items carry tags, and sends the tag of the chosen row to the key's
    // setter. The activated signal comes only from the user, even when the same row is chosen
    // again, and not from setCurrentIndex.
    const auto onTag = [this](QComboBox* popUp, const std::string& key) {
        connect(popUp, qOverload<int>(&QComboBox::activated), this, [this, popUp, key](int index) {
            if (!mRefreshing && IsPopUpItemEnabled(popUp, index))
                SetValue(key, PopUpItemTag(popUp, index));
        });
    };
    // The same for the image pop-ups, whose items have no tag: the row's title is sent, including
    // the literal "None" for the first row.
    const auto onTitle = [this](QComboBox* popUp, const std::string& key) {
        connect(popUp, qOverload<int>(&QComboBox::activated), this, [this, popUp, key](int index) {
            if (!mRefreshing && IsPopUpItemEnabled(popUp, index))
                SetValue(key, popUp->itemText(index));
        });
    };

    auto* top = new QFormLayout;
    w.type = Popup(pane, "selTypeTag");
    onTag(w.type, "selTypeTag");
    top->addRow(QStringLiteral("Type:"), w.type);
    column->addLayout(top);

    QFormLayout* form = nullptr;
    w.deviceBox = Group(pane, QStringLiteral("Device"), "deviceBox", form);
    w.device = Popup(w.deviceBox, "selDeviceElem");
    onTag(w.device, "selDeviceElem");
    form->addRow(QStringLiteral("Device:"), w.device);
    w.subKeys = Popup(w.deviceBox, "deviceSubKeysPopup");
    // The bare row number is passed on, so the rows must match deviceSubKeys() one for one.
    // _RefreshPanes keeps that match by giving separators a row as well.
    connect(w.subKeys, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (!mRefreshing)
            deviceSubKeysPopupHit(index);
    });
    form->addRow(QStringLiteral("State:"), w.subKeys);
    w.deviceImage = Popup(w.deviceBox, "deviceImagesPopup");
    onTitle(w.deviceImage, "selDeviceImageName");
    form->addRow(QStringLiteral("Image:"), w.deviceImage);
    column->addWidget(w.deviceBox);

    w.variableBox = Group(pane, QStringLiteral("Variable"), "variableBox", form);
    w.variable = Popup(w.variableBox, "selVariableElem");
    onTag(w.variable, "selVariableElem");
    form->addRow(QStringLiteral("Variable:"), w.variable);
    w.variableImage = Popup(w.variableBox, "variableImagesPopup");
    onTitle(w.variableImage, "selVariableImageName");
    form->addRow(QStringLiteral("Image:"), w.variableImage);
    column->addWidget(w.variableBox);

    w.staticBox = Group(pane, QStringLiteral("Image"), "staticBox", form);
    w.staticImage = Popup(w.staticBox, "staticImagesPopup");
    onTitle(w.staticImage, "selStaticControlImageName");
    form->addRow(QStringLiteral("Image:"), w.staticImage);
    column->addWidget(w.staticBox);

    w.refreshBox = Group(pane, QStringLiteral("Refreshing Image"), "refreshBox", form);
    w.url = new QLineEdit(w.refreshBox);
    w.url->setObjectName(QStringLiteral("selRefreshingImageURL"));
    // The address is sent when editing ends, by Return or by leaving the field, and not at each
    // keystroke, so half-typed addresses are not stored or fetched.
    connect(w.url, &QLineEdit::editingFinished, this, [this] {
        if (!mRefreshing)
            SetValue("selRefreshingImageURL", mW->url->text());
    });
    form->addRow(QStringLiteral("URL:"), w.url);
    w.duration = new QDoubleSpinBox(w.refreshBox);
    w.duration->setObjectName(QStringLiteral("selRefreshingImageDuration"));
    w.duration->setRange(kMinRefreshSeconds, kMaxRefreshSeconds);
    w.duration->setDecimals(1);
    w.duration->setSuffix(QStringLiteral(" s"));
    // Without keyboard tracking, typing 120 reports one value when the entry is finished, instead
    // of 1, 12 and 120, each of which would be an edit sent to the server.
    w.duration->setKeyboardTracking(false);
    connect(w.duration, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double seconds) {
        if (!mRefreshing)
            SetValue("selRefreshingImageDuration", seconds);
    });
    form->addRow(QStringLiteral("Refresh every:"), w.duration);
    // The outer lambda may capture by reference because it is called only within this method. The
    // slot inside it runs later and must hold its own copy of key.
    const auto sizeBox = [&](const char* name, const std::string& key) {
        auto* box = new QSpinBox(w.refreshBox);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(static_cast<int>(kMinControlSize), static_cast<int>(kMaxControlSize));
        box->setKeyboardTracking(false);
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [this, key](int value) {
            if (!mRefreshing)
                SetValue(key, value);
        });
        return box;
    };
    w.width = sizeBox("selControlWidth", "selControlWidth");
    w.height = sizeBox("selControlHeight", "selControlHeight");
    form->addRow(QStringLiteral("Width:"), w.width);
    form->addRow(QStringLiteral("Height:"), w.height);
    column->addWidget(w.refreshBox);

    w.stateBox = Group(pane, QStringLiteral("State"), "stateBox", form);
    w.showImage = new QRadioButton(QStringLiteral("Show image"), w.stateBox);
    w.showImage->setObjectName(QStringLiteral("selShowStateImage"));
    w.showText = new QRadioButton(QStringLiteral("Show text"), w.stateBox);
    w.showText->setObjectName(QStringLiteral("selShowStateText"));
    w.shows = new QButtonGroup(w.stateBox);
    w.shows->addButton(w.showImage);
    w.shows->addButton(w.showText);
    // Each button sends only true for its own key; the pane never sends false for the other one.
    connect(w.showImage, &QRadioButton::clicked, this, [this] { SetValue("selShowStateImage", true); });
    connect(w.showText, &QRadioButton::clicked, this, [this] { SetValue("selShowStateText", true); });
    auto* showRow = new QHBoxLayout;
    showRow->addWidget(w.showImage);
    showRow->addWidget(w.showText);
    form->addRow(showRow);
    w.alignment = Popup(w.stateBox, "selStateTextAlignmentTag");
    onTag(w.alignment, "selStateTextAlignmentTag");
    form->addRow(QStringLiteral("Alignment:"), w.alignment);
    w.stateFont = Popup(w.stateBox, "selStateTextFontTag");
    onTag(w.stateFont, "selStateTextFontTag");
    form->addRow(QStringLiteral("Font:"), w.stateFont);
    // Shared by the state and caption sizes. The range comes from CPageElem, so the pane offers
    // the same limits as the element's own constants.
    const auto pointBox = [&](QWidget* owner, const char* name, const std::string& key) {
        auto* box = new QSpinBox(owner);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(CPageElem::kMinPointSize, CPageElem::kMaxPointSize);
        box->setKeyboardTracking(false);
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [this, key](int value) {
            if (!mRefreshing)
                SetValue(key, value);
        });
        return box;
    };
    w.stateSize = pointBox(w.stateBox, "selStateTextPointSize", "selStateTextPointSize");
    form->addRow(QStringLiteral("Size:"), w.stateSize);
    w.stateColor = _ColourButton(w.stateBox, "selStateTextColor", "selStateTextColor");
    form->addRow(QStringLiteral("Colour:"), w.stateColor);
    column->addWidget(w.stateBox);

    QGroupBox* captionBox = Group(pane, QStringLiteral("Caption"), "captionBox", form);
    w.caption = new QLineEdit(captionBox);
    w.caption->setObjectName(QStringLiteral("selCaptionStr"));
    // The caption is sent at every keystroke, so the preview follows the typing. The refreshes
    // this can cause do not disturb the field, because SetTextIfIdle skips it while it has the
    // focus.
    connect(w.caption, &QLineEdit::textEdited, this,
        [this](const QString& text) { SetValue("selCaptionStr", text); });
    form->addRow(QStringLiteral("Caption:"), w.caption);
    w.placement = Popup(captionBox, "selCaptionPlacementTag");
    onTag(w.placement, "selCaptionPlacementTag");
    form->addRow(QStringLiteral("Placement:"), w.placement);
    w.captionFont = Popup(captionBox, "selCaptionFontTag");
    onTag(w.captionFont, "selCaptionFontTag");
    form->addRow(QStringLiteral("Font:"), w.captionFont);
    w.captionSize = pointBox(captionBox, "selCaptionPointSize", "selCaptionPointSize");
    form->addRow(QStringLiteral("Size:"), w.captionSize);
    w.captionColor = _ColourButton(captionBox, "selCaptionColor", "selCaptionColor");
    form->addRow(QStringLiteral("Colour:"), w.captionColor);
    column->addWidget(captionBox);

    QGroupBox* actionBox = Group(pane, QStringLiteral("When Pressed"), "actionBox", form);
    // Of all the form layouts only this one is kept, because _RefreshPanes shows and hides its
    // rows one at a time. It must be taken after the Group call for this box, when form points to
    // its layout.
    w.actionForm = form;
    w.clientAction = Popup(actionBox, "selClientActionTag");
    onTag(w.clientAction, "selClientActionTag");
    form->addRow(QStringLiteral("Client:"), w.clientAction);
    w.page = Popup(actionBox, "selActionControlPageElem");
    onTag(w.page, "selActionControlPageElem");
    form->addRow(QStringLiteral("Page:"), w.page);
    w.linkUrl = new QLineEdit(actionBox);
    w.linkUrl->setObjectName(QStringLiteral("selActionExternalUrlStr"));
    connect(w.linkUrl, &QLineEdit::editingFinished, this, [this] {
        if (!mRefreshing)
            SetValue("selActionExternalUrlStr", mW->linkUrl->text());
    });
    form->addRow(QStringLiteral("URL:"), w.linkUrl);
    w.newWindow = new QCheckBox(QStringLiteral("Open in a new window"), actionBox);
    w.newWindow->setObjectName(QStringLiteral("selActionOpensInNewWindow"));
    connect(w.newWindow, &QCheckBox::clicked, this,
        [this](bool on) { SetValue("selActionOpensInNewWindow", on); });
    form->addRow(w.newWindow);
    w.actionDescription = new QLabel(actionBox);
    w.actionDescription->setObjectName(QStringLiteral("selActionDescriptionStr"));
    // The description is shown literally; otherwise the label would guess the format and could
    // treat names containing angle brackets as markup.
    w.actionDescription->setTextFormat(Qt::PlainText);
    w.actionDescription->setWordWrap(true);
    form->addRow(QStringLiteral("Server:"), w.actionDescription);
    auto* editAction = new QPushButton(QStringLiteral("Edit Actions…"), actionBox);
    editAction->setObjectName(QStringLiteral("editAction"));
    connect(editAction, &QPushButton::clicked, this, [this] { editActionHit(); });
    form->addRow(editAction);
    column->addWidget(actionBox);
    // The stretch takes up the spare height, so the visible boxes stay together at the top when
    // others are hidden.
    column->addStretch(1);
    return pane;
}

QWidget* PageInspector::_BuildMultiPane(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("controlsMultiSelView"));
    auto* column = new QVBoxLayout(pane);
    mW->multiCount = new QLabel(pane);
    mW->multiCount->setObjectName(QStringLiteral("multiSelCount"));
    mW->multiCount->setTextFormat(Qt::PlainText);
    column->addWidget(mW->multiCount);
    auto* hint = new QLabel(
        QStringLiteral("Drag to move them together; Duplicate and Delete act on all of them."), pane);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addStretch(1);
    return pane;
}

// Brings the tabs and controls in line with the selection: builds the element pane if this is the
// first selected element, picks the tab, then fills the controls from the element and Value(). It
// writes nothing to the page, and it can be called at any time.
void PageInspector::_RefreshPanes()
{
    // mTabs becomes null when the tab view is destroyed, and the panes are destroyed with it. This
    // check therefore also guards the plain pointers mElemPane and mMultiPane.
    if (!mTabs || !mMultiPane)
        return;
    const CPageElem* elem = _Selected();
    if (elem && !mElemPane && mElemScroll) {
        mElemPane = _BuildElemPane(mElemScroll);
        mElemScroll->setWidget(mElemPane);
    }
    // Signal blockers cover only single controls. Hiding a box or switching tabs can take the
    // focus from a field, which then reports its text or number as finished; without this flag the
    // previous element's entry would be written to the newly selected one.
    const bool wasRefreshing = mRefreshing;
    mRefreshing = true;
    SWidgets& w = *mW;
    const std::string view = Value("selViewIndentifier").toString().toStdString();
    const int elemTab = 1;
    const int multiTab = 2;
    // Visibility is set before the current tab, so the tab chosen is already showing. For
    // "multisel", tab 1 is hidden, tab 2 shown and index 2 selected; a view that is neither name
    // falls back to the page's tab, 0.
    mTabs->setTabVisible(elemTab, view == "basicelem");
    mTabs->setTabVisible(multiTab, view == "multisel");
    mTabs->setCurrentIndex(view == "basicelem" ? elemTab : (view == "multisel" ? multiTab : 0));
    w.multiCount->setText(QStringLiteral("%1 elements selected").arg(Value("selCount").toInt()));

    if (elem && mElemPane) {
        const std::int32_t type = elem->GetControlType();
        const QString missing = QStringLiteral("%1 (missing)");
        FillTagged(w.type, ControlTypes(), type, missing.arg(type));
        w.deviceBox->setVisible(type == kPageControl_Device);
        w.variableBox->setVisible(type == kPageControl_Variable);
        w.staticBox->setVisible(type == kPageControl_Image);
        w.refreshBox->setVisible(type == kPageControl_RefreshingImage);
        w.stateBox->setVisible(type == kPageControl_Device || type == kPageControl_Variable
            || type == kPageControl_Image || type == kPageControl_ServerStatus);
        // The target ID is a device or a variable depending on the type, so each picker is synced
        // only for its own type. Otherwise a variable's ID would show up as a missing device.
        const qulonglong target = elem->GetTargetElemID();
        const QString missingRef = QStringLiteral("ID %1 (missing)").arg(target);
        if (type == kPageControl_Device) {
            SyncPicker(w.device, mPickers.devices, target, missingRef);
            FillImages(w.deviceImage, mHost.controlImageNames(kPageControl_Device),
                Value("selDeviceImageName").toString());
        }
        if (type == kPageControl_Variable) {
            SyncPicker(w.variable, mPickers.variables, target, missingRef);
            FillImages(w.variableImage, mHost.controlImageNames(kPageControl_Variable),
                Value("selVariableImageName").toString());
        }
        if (type == kPageControl_Image)
            FillImages(w.staticImage, mHost.controlImageNames(kPageControl_Image),
                Value("selStaticControlImageName").toString());
        {
            const QSignalBlocker block(w.subKeys);
            w.subKeys->clear();
            // Each entry gets one row, separators included, so a row number is also an index into
            // mSubKeys. For On, a separator and Off, an mSubKeyIndex of 2 selects Off; skipping
            // the separator would put Off at row 1 and break both this and the handler.
            for (const SStateEntry& entry : mSubKeys) {
                if (entry.separator) {
                    AddPopUpSeparator(w.subKeys);
                    continue;
                }
                const int index = AddPopUpItem(w.subKeys, entry.label);
                SetPopUpItemEnabled(w.subKeys, index, !entry.disabled);
            }
            w.subKeys->setCurrentIndex(mSubKeyIndex);
            w.subKeys->setEnabled(!mSubKeys.empty());
        }
        if (type == kPageControl_RefreshingImage) {
            SetTextIfIdle(w.url, Value("selRefreshingImageURL").toString());
            const QSignalBlocker b1(w.duration);
            const QSignalBlocker b2(w.width);
            const QSignalBlocker b3(w.height);
            // The spin boxes round and limit what they show: a duration of 2.34 appears as 2.3 s.
            // As their signals are blocked, the stored value stays as it is until the user changes
            // the control.
            w.duration->setValue(Value("selRefreshingImageDuration").toDouble());
            w.width->setValue(Value("selControlWidth").toInt());
            w.height->setValue(Value("selControlHeight").toInt());
        }
        {
            const QSignalBlocker b1(w.showImage);
            const QSignalBlocker b2(w.showText);
            // An element may show neither, which an exclusive group cannot say.
            w.shows->setExclusive(false);
            // An exclusive group ignores setChecked(false) on its checked button. Going from an
            // element that shows its image to one that shows neither would leave "Show image"
            // checked.
            w.showImage->setChecked(elem->GetShowStateImage());
            w.showText->setChecked(elem->GetShowStateText());
            w.shows->setExclusive(true);
            const QSignalBlocker b3(w.stateSize);
            const QSignalBlocker b4(w.captionSize);
            w.stateSize->setValue(elem->GetStateTextPointSize());
            w.captionSize->setValue(elem->GetCaptionPointSize());
        }
        FillTagged(w.alignment, Alignments(), elem->GetStateTextAlignment(),
            QStringLiteral("%1").arg(elem->GetStateTextAlignment()));
        FillTagged(w.stateFont, Fonts(), elem->GetStateTextFontType(),
            QStringLiteral("Font %1").arg(elem->GetStateTextFontType()));
        FillTagged(w.placement, Placements(), elem->GetCaptionPlacement(),
            QStringLiteral("%1").arg(elem->GetCaptionPlacement()));
        FillTagged(w.captionFont, Fonts(), elem->GetCaptionFontType(),
            QStringLiteral("Font %1").arg(elem->GetCaptionFontType()));
        // An unset colour gives a transparent chip instead of a black one, so it is not mistaken
        // for a real choice. The icon size is set to 28 by 14 because the button would otherwise
        // scale the chip to its default size.
        const auto swatch = [](QPushButton* button, const QColor& colour) {
            QPixmap chip(28, 14);
            chip.fill(colour.isValid() ? colour : QColor(Qt::transparent));
            button->setIcon(QIcon(chip));
            button->setIconSize(chip.size());
        };
        swatch(w.stateColor, Value("selStateTextColor").value<QColor>());
        swatch(w.captionColor, Value("selCaptionColor").value<QColor>());
        SetTextIfIdle(w.caption, ToQString(elem->GetCaptionName()));

        const std::int32_t action = elem->GetClientActionType();
        FillTagged(w.clientAction, ClientActions(), action,
            action == kPageClientAction_GoToPage2 ? QStringLiteral("Go to Control Page (alternate)")
                                                  : QStringLiteral("Client action %1").arg(action));
        // Both go-to-page actions use the link target, so the page row stays visible for the
        // alternate one too, even though that action itself appears only as a disabled item.
        const bool toPage = action == kPageClientAction_GoToPage || action == kPageClientAction_GoToPage2;
        const qulonglong link = elem->GetLinkTargetID();
        SyncPicker(w.page, mPickers.pages, link, QStringLiteral("ID %1 (missing)").arg(link));
        // Hiding through the form takes the row's label along with the field; setVisible on the
        // field alone would leave "Page:" or "URL:" standing. The new-window check box has no
        // label, so it is hidden directly.
        w.actionForm->setRowVisible(w.page, toPage);
        w.actionForm->setRowVisible(w.linkUrl, action == kPageClientAction_OpenURL);
        SetTextIfIdle(w.linkUrl, Value("selActionExternalUrlStr").toString());
        w.newWindow->setVisible(Value("selActionOpensInNewWindowVisible").toBool());
        {
            const QSignalBlocker block(w.newWindow);
            w.newWindow->setChecked(elem->GetLinkOpensInNewWindow());
        }
        w.actionDescription->setText(Value("selActionDescriptionStr").toString());
    }
    // The earlier value is put back instead of false, so a refresh running inside another one does
    // not lift the outer one's guard too soon.
    mRefreshing = wasRefreshing;
}
