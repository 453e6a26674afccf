/*
 * Binds field models to Qt widgets in both directions. A field widget builds the label and the
 * input for its model's kind, subscribes to the model, then copies items, value and state into the
 * widget; later changes arrive by key and repeat just the parts concerned. User input travels from
 * Qt signals to the model's user calls, and a flag set during the item and value updates keeps a
 * model change from coming back as user input. The area widget creates the field widgets, chains
 * their tab order and places them again whenever the model reports a new layout.
 */
#include "ui/plugins/FieldControls.h"

#include "ui/kit/ColourChooser.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

// The byte length is passed along, so the conversion does not rely on a terminating zero.
QString _Q(const CCString& text)
{
    return QString::fromUtf8(text.GetCString(), static_cast<int>(text.GetLength()));
}

CCString _C(const QString& text)
{
    return CCString(text.toUtf8().toStdString());
}

// Sizes scale from the application font: at 10 points, small text gets 8.5 and mini text 7. Other
// values keep the application size.
QFont _Font(EKvxFont font)
{
    QFont f = QApplication::font();
    if (font == EKvxFont::kSmall)
        f.setPointSizeF(f.pointSizeF() * 0.85);
    else if (font == EKvxFont::kMini)
        f.setPointSizeF(f.pointSizeF() * 0.7);
    return f;
}

// Tool tips are rich text unless told otherwise: a plugin's text is escaped.
QString _PlainTip(const CCString& text)
{
    // The paragraph tags below would make even an empty text a non-empty tip, so an empty text has
    // to leave before them.
    if (text.IsEmpty())
        return QString();
    // Rich text folds line breaks and runs of spaces; pre-wrap keeps the plugin's own line layout.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + _Q(text).toHtmlEscaped()
        + QStringLiteral("</p>");
}

// Names are compared exactly, case included. An unknown or empty name gives an invalid colour,
// which _Build takes as "leave the palette alone".
QColor _LabelColour(const CCString& name)
{
    const std::string& n = name.GetStdString();
    if (n == "darkgray")
        return Qt::darkGray;
    if (n == "red")
        return QColor::fromRgbF(0.76f, 0.f, 0.f);
    if (n == "blue")
        return Qt::blue;
    if (n == "green")
        return QColor::fromRgbF(0.25f, 0.7f, 0.f);
    if (n == "orange")
        return QColor(255, 128, 0);
    return QColor();
}

QRect _R(const CKvxRect& r)
{
    return QRect(r.x, r.y, r.width, r.height);
}

} // namespace

// The height is the font's line height, whatever the text: an empty text measures 0 wide but still
// one line high.
CKvxSize CQtKvxMetrics::TextSize(const CCString& text, EKvxFont font) const
{
    const QFontMetrics metrics(_Font(font));
    return { metrics.horizontalAdvance(_Q(text)), metrics.height() };
}

int CQtKvxMetrics::WrappedHeight(const CCString& text, int width, EKvxFont font) const
{
    // Uses the same font helper as _Build does for label fields, so the measured height belongs to
    // the font that is drawn.
    const QFontMetrics metrics(_Font(font));
    // A width of 0 or less is raised to 1 so that the rectangle stays valid. The 100000 is just
    // room to grow downwards; the result is the height the wrapped lines take up.
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, _Q(text)).height();
}

// ---- one field ---------------------------------------------------------------------------

CKvxFieldWidget::CKvxFieldWidget(std::shared_ptr<KVXControl> control, QWidget* parent)
    : QWidget(parent)
    , mControl(std::move(control))
{
    // The order matters: the sync steps act on the widget made here, and items must be filled
    // before the value, since an index or a row selection needs existing rows.
    _Build();
    // The callback uses this object's members. mWatch is declared last in the class, so it is
    // destroyed before the others.
    mWatch = mControl->Observe(CObservable::kAnyKey, [this](const std::string& key) { _Sync(key); });
    _SyncItems();
    _SyncValue();
    _SyncState();
    placeFromModel();
}

CKvxFieldWidget::~CKvxFieldWidget() = default;

void CKvxFieldWidget::_Build()
{
    KVXControl& c = *mControl;
    mLabel = new QLabel(this);
    // Left to itself, QLabel guesses whether a text is markup; plugin text has to appear
    // literally.
    mLabel->setTextFormat(Qt::PlainText);
    mLabel->setText(_Q(c.labelText()));
    mLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A field without a label still needs a name for screen readers, so its identifier stands in.
    const QString accessible = c.labelText().IsEmpty() ? _Q(c.identifier()) : _Q(c.labelText());
    switch (c.kind()) {
    case EKvxFieldKind::kCheckBox: {
        auto* box = new QCheckBox(_Q(c.description()), this);
        // clicked is not emitted by setChecked, so _SyncValue cannot trigger this handler and no
        // mUpdating test is needed.
        connect(box, &QCheckBox::clicked, this, [this](bool checked) { mControl->userSetChecked(checked); });
        mWidget = box;
        break;
    }
    case EKvxFieldKind::kColorPicker: {
        auto* well = new QPushButton(this);
        connect(well, &QPushButton::clicked, this, [this] {
            // Red sits in the lowest byte, then green, then blue: 0x0080FF reads as red 255, green
            // 128, blue 0. _SyncValue unpacks in the same order.
            const std::uint32_t rgb = mControl->color();
            const QColor chosen = ChooseColour(
                QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF), this, _Q(mControl->labelText()));
            // An invalid colour means that nothing was chosen, and the model keeps its colour.
            if (chosen.isValid())
                mControl->userPickColor(static_cast<std::uint8_t>(chosen.red()),
                    static_cast<std::uint8_t>(chosen.green()), static_cast<std::uint8_t>(chosen.blue()));
        });
        mWidget = well;
        break;
    }
    case EKvxFieldKind::kTextField: {
        auto* edit = new QLineEdit(this);
        if (c.secure())
            edit->setEchoMode(QLineEdit::Password);
        edit->setReadOnly(c.readonly());
        // The model gets the text when editing ends, by Return or loss of focus, not with each
        // key. Until then holdsUncommittedText can report the difference.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
            if (!mUpdating)
                mControl->userEndEdit(_C(edit->text()));
        });
        mWidget = edit;
        break;
    }
    case EKvxFieldKind::kMenu: {
        auto* combo = new QComboBox(this);
        // activated comes from the user's choice and not from setCurrentIndex or clear. The index
        // goes to the model as it is, so the combo must hold one row per model item.
        connect(combo, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { mControl->userChooseItem(index); });
        mWidget = combo;
        break;
    }
    case EKvxFieldKind::kList: {
        auto* list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // This signal also fires for selections made in code. _SyncValue selects row by row, and
        // without the flag each step would send a half-finished selection to the model.
        connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
            if (mUpdating)
                return;
            std::set<std::size_t> rows;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->isSelected())
                    rows.insert(static_cast<std::size_t>(i));
            mControl->userSelectRows(rows);
        });
        mWidget = list;
        break;
    }
    case EKvxFieldKind::kButton: {
        auto* button = new QPushButton(_Q(c.title()), this);
        connect(button, &QPushButton::clicked, this, [this] { mControl->userPress(); });
        mWidget = button;
        break;
    }
    // A label field has no input: mWidget stays null, so responder() is null too and the field is
    // left out of the tab order.
    case EKvxFieldKind::kLabel: {
        mLabel->setWordWrap(true);
        mLabel->setFont(_Font(c.labelFont()));
        const std::string& align = c.alignText().GetStdString();
        mLabel->setAlignment((align == "right"           ? Qt::AlignRight
                                     : align == "center" ? Qt::AlignHCenter
                                                         : Qt::AlignLeft)
            | Qt::AlignTop);
        const QColor colour = _LabelColour(c.labelColorName());
        if (colour.isValid()) {
            QPalette palette = mLabel->palette();
            palette.setColor(QPalette::WindowText, colour);
            mLabel->setPalette(palette);
        }
        break;
    }
    // Nothing but the lines drawn in paintEvent is shown for a separator.
    case EKvxFieldKind::kSeparator:
        mLabel->hide();
        break;
    }
    if (mWidget) {
        mWidget->setAccessibleName(accessible);
        mWidget->setToolTip(_PlainTip(c.toolTipString()));
    }
}

// The tests are separate on purpose: new items clear the selection, so "items" has to run
// _SyncValue after _SyncItems. Keys not named here are ignored.
void CKvxFieldWidget::_Sync(const std::string& key)
{
    if (key == "items")
        _SyncItems();
    if (key == "valueString" || key == "selectedObject" || key == "items")
        _SyncValue();
    if (key == "enabled" || key == "visible" || key == "errorString")
        _SyncState();
}

void CKvxFieldWidget::_SyncItems()
{
    mUpdating = true;
    if (auto* combo = qobject_cast<QComboBox*>(mWidget)) {
        combo->clear();
        // Single rows can be disabled through the standard item model; with another model type the
        // cast gives null and the rows stay enabled.
        auto* model = qobject_cast<QStandardItemModel*>(combo->model());
        for (const KVXListItem& item : mControl->items()) {
            // An item without a name gets a placeholder title instead of being skipped, which
            // keeps the row numbers equal to the model's.
            const CKvxMenuTitle title = ParseKvxMenuTitle(
                item.name.IsEmpty() ? CCString("%%disabled:- select an item -%%") : item.name);
            if (title.separator) {
                combo->insertSeparator(combo->count()); // one entry, like the item it stands for
                continue;
            }
            combo->addItem(_Q(title.text));
            // The entry just added is the last one: with three rows before it, the count is now 4
            // and its row is 3.
            if (title.disabled && model && model->item(combo->count() - 1))
                model->item(combo->count() - 1)->setEnabled(false);
        }
    } else if (auto* list = qobject_cast<QListWidget*>(mWidget)) {
        list->clear();
        for (const KVXListItem& item : mControl->items())
            list->addItem(_Q(item.name));
    }
    mUpdating = false;
}

void CKvxFieldWidget::_SyncValue()
{
    mUpdating = true;
    KVXControl& c = *mControl;
    if (auto* box = qobject_cast<QCheckBox*>(mWidget)) {
        box->setChecked(c.checked());
    } else if (auto* edit = qobject_cast<QLineEdit*>(mWidget)) {
        // setText moves the cursor and drops the undo history, so it is called just for a real
        // difference, such as a value the model changed after a commit.
        if (_C(edit->text()) != c.valueString())
            edit->setText(_Q(c.valueString()));
    } else if (auto* combo = qobject_cast<QComboBox*>(mWidget)) {
        combo->setCurrentIndex(c.selectedIndex());
    } else if (auto* list = qobject_cast<QListWidget*>(mWidget)) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setSelected(c.selectedRows().count(static_cast<std::size_t>(i)) > 0);
    } else if (c.kind() == EKvxFieldKind::kColorPicker && mWidget) {
        const std::uint32_t rgb = c.color();
        mWidget->setStyleSheet(QStringLiteral("background-color: rgb(%1,%2,%3)")
                                   .arg(rgb & 0xFF)
                                   .arg((rgb >> 8) & 0xFF)
                                   .arg((rgb >> 16) & 0xFF));
    }
    mUpdating = false;
}

void CKvxFieldWidget::_SyncState()
{
    KVXControl& c = *mControl;
    if (mWidget)
        mWidget->setEnabled(c.widgetEnabled());
    setVisible(c.visible());
    // A label field takes its colour from labelColorName in _Build; the tone colours below would
    // overwrite it.
    if (c.kind() == EKvxFieldKind::kLabel)
        return;
    QPalette palette = mLabel->palette();
    switch (c.labelTone()) {
    case KVXControl::ELabelTone::kDisabled:
        palette.setColor(QPalette::WindowText, Qt::gray);
        break;
    case KVXControl::ELabelTone::kError:
        palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.76f, 0.f, 0.f));
        break;
    default:
        // The palette still carries the colour of an earlier error or disabled state, so the
        // normal colour has to be set again explicitly.
        palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
        break;
    }
    mLabel->setPalette(palette);
    mLabel->setToolTip(_PlainTip(c.labelToolTip()));
    if (mWidget)
        mWidget->setAccessibleDescription(_Q(c.errorString()));
}

// The label and the input are children of this widget, so their frames count from its top left
// corner, while the outer frame counts from the area's.
void CKvxFieldWidget::placeFromModel()
{
    const KVXControl& c = *mControl;
    setGeometry(_R(c.frame()));
    mLabel->setGeometry(_R(c.labelFrame()));
    if (mWidget)
        mWidget->setGeometry(_R(c.widgetFrame()));
    update();
}

// Commits without waiting for the focus to leave the field. Kinds other than text fields hold no
// pending edit here and are passed over.
void CKvxFieldWidget::commitEditing()
{
    if (auto* edit = qobject_cast<QLineEdit*>(mWidget))
        if (!mUpdating)
            mControl->userEndEdit(_C(edit->text()));
}

bool CKvxFieldWidget::holdsUncommittedText() const
{
    const auto* edit = qobject_cast<const QLineEdit*>(mWidget);
    return edit && !mControl->readonly() && _C(edit->text()) != mControl->valueString();
}

void CKvxFieldWidget::paintEvent(QPaintEvent*)
{
    if (mControl->kind() != EKvxFieldKind::kSeparator)
        return;
    QPainter painter(this);
    // Without smoothing, the dark line fills pixel row 1 and the light one row 2, which gives an
    // engraved look.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::darkGray);
    painter.drawLine(1, 1, width(), 1);
    painter.setPen(Qt::lightGray);
    painter.drawLine(1, 2, width(), 2);
}

// ---- the field area ----------------------------------------------------------------------------

CKvxFieldAreaWidget::CKvxFieldAreaWidget(
    KVXView& area, const std::vector<std::shared_ptr<KVXControl>>& fields, QWidget* parent)
    : QWidget(parent)
    , mArea(area)
{
    setObjectName(QStringLiteral("KVXView"));
    // Qt's parent ownership deletes these widgets with the area; mWidgets merely refers to them.
    for (const auto& control : area.subviews())
        mWidgets.push_back(new CKvxFieldWidget(control, this));
    (void)fields;
    // Tab order follows the layout.
    QWidget* previous = nullptr;
    // Tab order is set pair by pair: inputs A, B and C give A to B, then B to C. Controls without
    // an input are skipped, so they do not break the chain.
    for (KVXControl* control : area.keyLoop())
        for (CKvxFieldWidget* widget : mWidgets)
            if (&widget->control() == control && widget->responder()) {
                if (previous)
                    QWidget::setTabOrder(previous, widget->responder());
                previous = widget->responder();
            }
    mWatch = area.Observe("layout", [this](const std::string&) { _Place(); });
    _Place();
}

CKvxFieldAreaWidget::~CKvxFieldAreaWidget() = default;

void CKvxFieldAreaWidget::_Place()
{
    setFixedSize(mArea.width(), mArea.height());
    for (CKvxFieldWidget* widget : mWidgets)
        widget->placeFromModel();
}

void CKvxFieldAreaWidget::commitEditing()
{
    for (CKvxFieldWidget* widget : mWidgets)
        widget->commitEditing();
}

// Goes by subview order. The result is null when no field has an input, as in an area of labels
// and separators.
QWidget* CKvxFieldAreaWidget::firstResponder() const
{
    for (CKvxFieldWidget* widget : mWidgets)
        if (widget->responder())
            return widget->responder();
    return nullptr;
}

QWidget* CKvxFieldAreaWidget::lastResponder() const
{
    for (auto it = mWidgets.rbegin(); it != mWidgets.rend(); ++it)
        if ((*it)->responder())
            return (*it)->responder();
    return nullptr;
}
