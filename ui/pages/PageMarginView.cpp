/*
 * Surrounds a page canvas with a grey margin and links both to the page editor. The view keeps
 * itself at least as large as its parent and the page, centres the canvas, and hands mouse events
 * that land on the margin to the canvas. Drops pass through dropOperation, which answers whether
 * and how the data would be taken, and then performDrop, which has the editor add the elements.
 * Edit keys pass through validateEditCommand before performEditCommand picks the slot. Page
 * elements arrive from drags and the clipboard as an archive of texts, unpacked by
 * ReadPageElemArchive. Exceptions in the drop and edit code are logged and end there, so they do
 * not unwind into Qt's event loop.
 */
#include "ui/pages/PageMarginView.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/XmlText.h"
#include "platform/StringBridge.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/pages/PageEditorController.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

#include <algorithm>

namespace {

constexpr char kDeviceDragType[] = "com.halvernsystems.Orvane.DeviceDragType";
QString Type(const char* type)
{
    return QString::fromLatin1(type);
}

// The names of a device drag; empty when the data is no such list.
std::vector<CCString> DeviceNames(const QByteArray& data)
{
    std::vector<CCString> names;
    const std::optional<CXmlContainer> root = ReadPasteboardXml(data);
    if (!root || !root->IsDict())
        return names;
    const CXmlContainer& items = root->GetDict().Get("ItemArray");
    if (!items.IsVector())
        return names;
    // Nested dictionaries and lists are passed over one by one and the plain values around them
    // are kept, in order and with duplicates. ReadPageElemArchive is stricter and rejects the
    // whole archive for one such entry.
    for (const CXmlContainer& item : items.GetVector())
        if (!item.IsDict() && !item.IsVector())
            names.push_back(item.GetValue());
    return names;
}

// The action the source allows, preferring the one asked for.
Qt::DropAction Allowed(Qt::DropAction wanted, const QDropEvent& event)
{
    // For example, a wanted copy with copy and move possible gives copy, while a wanted link with
    // only copy possible falls back to the action Qt proposes.
    return (event.possibleActions() & wanted) ? wanted : event.proposedAction();
}

} // namespace

// Unpacks a dictionary holding the source page's name and a list of element texts. Returns false
// when the data is not of that shape, and then leaves both output arguments as they were. An empty
// list counts as success and gives no texts.
bool ReadPageElemArchive(const QByteArray& data, CCString& pageName, std::vector<QByteArray>& texts)
{
    const std::optional<CXmlContainer> root = ReadPasteboardXml(data);
    if (!root || !root->IsDict())
        return false;
    const CXmlContainer& list = root->GetDict().Get("PageElemTexts");
    if (!list.IsVector())
        return false;
    // Collected aside so that a bad entry halfway through does not leave the caller with part of
    // the list.
    std::vector<QByteArray> read;
    for (const CXmlContainer& text : list.GetVector()) {
        if (text.IsDict() || text.IsVector())
            return false;
        read.push_back(QByteArray::fromStdString(text.GetValue().GetStdString()));
    }
    pageName = root->GetDict().GetValue(CCString("PageName"));
    texts = std::move(read);
    return true;
}

const QColor PageMarginView::kOutsideUniverseColor = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);

PageMarginView::PageMarginView(PageEditorController& editor, QWidget* parent)
    : QWidget(parent)
    , mEditor(editor)
{
    setObjectName(QStringLiteral("pageMarginView"));
    setAccessibleName(QStringLiteral("Page"));
    setAcceptDrops(true);
    // Without tracking, moves with no button held would not arrive, and the canvas would hear
    // nothing while the pointer crosses the margin.
    setMouseTracking(true);
    // Promises Qt that paintEvent covers all of the exposed area, so the background is not erased
    // first. This holds only while the fill there stays complete and its colour opaque.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The parent given to the constructor is watched from here on; later changes of parent come in
    // through event().
    _WatchParent();
    // The Edit menu's keys only work while the menu is open; here they work
    // whenever the page has the keyboard.
    const struct
    {
        QKeySequence keys;
        EEditCommand command;
    } shortcuts[] = { { QKeySequence::Cut, EEditCommand::kCut }, { QKeySequence::Copy, EEditCommand::kCopy },
        { QKeySequence::Paste, EEditCommand::kPaste }, { QKeySequence::Delete, EEditCommand::kDelete },
        { QKeySequence(Qt::Key_Backspace), EEditCommand::kDelete },
        { QKeySequence(Qt::CTRL | Qt::Key_D), EEditCommand::kDuplicate },
        { QKeySequence::SelectAll, EEditCommand::kSelectAll } };
    for (const auto& shortcut : shortcuts) {
        // The context makes the key work when this view or one of its children has the focus,
        // which includes the canvas, as mousePressEvent puts the focus there.
        auto* key = new QShortcut(shortcut.keys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        // Copied for the lambda, because the table is local and gone by the time a key is pressed.
        const EEditCommand command = shortcut.command;
        connect(key, &QShortcut::activated, this, [this, command] {
            if (validateEditCommand(command))
                performEditCommand(command);
        });
    }
}

PageMarginView::~PageMarginView() = default;

void PageMarginView::setCanvas(PageCanvasView* canvas)
{
    if (mCanvas)
        mCanvas->removeEventFilter(this);
    mCanvas = canvas;
    if (canvas) {
        // setParent hides a widget, which is why show() has to follow. The filter lets
        // subviewResized run whenever the canvas changes size.
        canvas->setParent(this);
        canvas->move(0, 0);
        canvas->installEventFilter(this);
        canvas->show();
    }
    subviewResized();
}

// Lays out view and canvas again. It runs when the canvas is set, when canvas or parent is
// resized, and when the parent changes. Only sizes of canvas and parent trigger it through the
// filter, so the resize and move done here do not set it off again.
void PageMarginView::subviewResized()
{
    if (!mCanvas)
        return;
    // With no parent the view is simply as large as the page.
    const QSize shown = parentWidget() ? parentWidget()->size() : QSize(0, 0);
    const QSize page = mCanvas->size();
    const QSize size(std::max(shown.width(), page.width()), std::max(shown.height(), page.height()));
    // Centred on whole points; the halves are taken with y growing upwards,
    // so an odd difference leaves the extra point above the page.
    const int dx = std::max(size.width() - page.width(), 0) / 2;
    // With 800x600 shown and a 501x401 page, dx is 299 / 2 = 149 and dyUp is 199 / 2 = 99. The
    // canvas then goes to y = 600 - 401 - 99 = 100, leaving 100 points above and 99 below.
    const int dyUp = std::max(size.height() - page.height(), 0) / 2;
    if (this->size() != size)
        resize(size);
    mCanvas->move(dx, size.height() - page.height() - dyUp);
}

void PageMarginView::_WatchParent()
{
    QWidget* parent = parentWidget();
    if (parent == mWatchedParent)
        return;
    // The filter has to leave the old parent, or this view would go on receiving events of a
    // widget it no longer sits in.
    if (mWatchedParent)
        mWatchedParent->removeEventFilter(this);
    mWatchedParent = parent;
    if (parent)
        parent->installEventFilter(this);
}

bool PageMarginView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        _WatchParent();
        subviewResized();
    }
    return QWidget::event(event);
}

bool PageMarginView::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends the resize event after the new geometry is in place, so subviewResized already
    // reads the new size. The event is not consumed and still reaches its own widget.
    if (event->type() == QEvent::Resize && (watched == mCanvas || watched == mWatchedParent))
        subviewResized();
    return QWidget::eventFilter(watched, event);
}

void PageMarginView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), kOutsideUniverseColor);
}

// ---- mouse -----------------------------------------------------------------------------------

void PageMarginView::_ForwardMouse(QMouseEvent* event)
{
    if (!mCanvas)
        return;
    // Only the local position is converted, since scene and global positions do not depend on the
    // receiving widget. It may lie outside the canvas: with the canvas at (149, 100), a press at
    // (100, 50) becomes (-49, -50).
    const QPointF local = mCanvas->mapFrom(this, event->position());
    QMouseEvent forwarded(event->type(), local, event->scenePosition(), event->globalPosition(),
        event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
    // sendEvent delivers before it returns, so the event can live on the stack.
    QApplication::sendEvent(mCanvas, &forwarded);
}

void PageMarginView::mousePressEvent(QMouseEvent* event)
{
    if (mCanvas)
        mCanvas->setFocus(Qt::MouseFocusReason);
    _ForwardMouse(event);
}

void PageMarginView::mouseMoveEvent(QMouseEvent* event)
{
    _ForwardMouse(event);
}

void PageMarginView::mouseReleaseEvent(QMouseEvent* event)
{
    _ForwardMouse(event);
}

// ---- drops -----------------------------------------------------------------------------------

Qt::DropAction PageMarginView::dropOperation(const QMimeData& data) const
{
    // The types are tested in the same order as in performDrop, and the first one present decides
    // alone. Data carrying both the element archive and the text form is judged by the archive,
    // even if that is refused.
    try {
        if (data.hasFormat(Type(kPageElemDragType))) {
            CCString pageName;
            std::vector<QByteArray> texts;
            if (!ReadPageElemArchive(data.data(Type(kPageElemDragType)), pageName, texts))
                return Qt::IgnoreAction;
            // Elements of this very page: moving them is the canvas' business.
            return pageName == mEditor.previewPageName() ? Qt::IgnoreAction : Qt::CopyAction;
        }
        if (data.hasFormat(Type(kDeviceDragType)))
            return Qt::LinkAction;
        if (data.hasFormat(Type(kPageElemTextType)))
            return PageEditorController::validatePageListXML(data.data(Type(kPageElemTextType)))
                ? Qt::CopyAction
                : Qt::IgnoreAction;
    } catch (...) {
        LogCurrentException(CCString("draggingEntered"));
    }
    return Qt::IgnoreAction;
}

// Carries out a drop at a point given in this view's coordinates; dropEvent accepts or ignores the
// event by the result.
bool PageMarginView::performDrop(const QMimeData& data, const QPoint& at)
{
    try {
        mEditor.setSingleSelection(-1, false);
        if (data.hasFormat(Type(kPageElemDragType))) {
            CCString pageName;
            std::vector<QByteArray> texts;
            if (!ReadPageElemArchive(data.data(Type(kPageElemDragType)), pageName, texts)
                || pageName == mEditor.previewPageName())
                return false;
            return mEditor.addPageElemsFromXML(texts);
        }
        if (data.hasFormat(Type(kDeviceDragType))) {
            if (!mCanvas)
                return false;
            // Stepped in canvas points and converted to page coordinates separately for each
            // device. Only a device that was found moves it on, so for a known, an unknown and a
            // known name the second element lands one step from the first, without a gap.
            QPoint point = mCanvas->mapFrom(this, at);
            for (const CCString& name : DeviceNames(data.data(Type(kDeviceDragType)))) {
                // Without the application object each name is treated as not found, logged and
                // skipped.
                const DeviceElem* device = gTheApp ? gTheApp->devices().modelForName(name) : nullptr;
                if (!device) {
                    // Never bound to another device in its place.
                    LogErrorF("page editor: the dropped device \"%s\" is not in the device list; skipped",
                        name.GetCString());
                    continue;
                }
                mEditor.addPageElemFromItemNode(*device, mCanvas->convertToDbCoords(point), true);
                point += QPoint(kDeviceDropStep, kDeviceDropStep);
            }
            return true;
        }
        if (data.hasFormat(Type(kPageElemTextType))) {
            std::vector<QByteArray> texts;
            if (!PageEditorController::readPageListXML(data.data(Type(kPageElemTextType)), texts))
                return false;
            return mEditor.addPageElemsFromXML(texts);
        }
    } catch (...) {
        LogCurrentException(CCString("performDragOperation"));
    }
    return false;
}

// QDragEnterEvent derives from QDragMoveEvent, so it can be passed on as it is. Accepting it is
// what makes Qt send the moves and the drop that follow.
void PageMarginView::dragEnterEvent(QDragEnterEvent* event)
{
    // Entering asks what each move asks.
    dragMoveEvent(event);
}

void PageMarginView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction wanted = event->mimeData() ? dropOperation(*event->mimeData()) : Qt::IgnoreAction;
    if (wanted == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(Allowed(wanted, *event));
    event->accept();
}

void PageMarginView::dropEvent(QDropEvent* event)
{
    if (!event->mimeData() || !performDrop(*event->mimeData(), event->position().toPoint())) {
        event->ignore();
        return;
    }
    // Tells the drag source which action was carried out, chosen the same way as during the moves.
    event->setDropAction(Allowed(dropOperation(*event->mimeData()), *event));
    event->accept();
}

// ---- the edit commands -----------------------------------------------------------------------

bool PageMarginView::validateEditCommand(EEditCommand command) const
{
    try {
        // A gesture in progress (a move, a resize, a marquee) owns the page
        // and the selection until the mouse comes up: only a copy may be
        // taken meanwhile.
        if (command != EEditCommand::kCopy && mEditor.isGestureRunning())
            return false;
        switch (command) {
        case EEditCommand::kCut:
        case EEditCommand::kCopy:
        case EEditCommand::kDelete:
        case EEditCommand::kDuplicate:
            return !mEditor.getSelectionList().empty();
        // Looks only at the format on offer. Whether the contents can be read shows in paste().
        case EEditCommand::kPaste: {
            const QMimeData* data = QApplication::clipboard()->mimeData();
            return data && data->hasFormat(Type(kPageElemCopyType));
        }
        case EEditCommand::kSelectAll:
            return mEditor.page().GetCount() > 0;
        }
    } catch (...) {
        LogCurrentException(CCString("validateMenuItem"));
    }
    return false;
}

// Does not validate by itself; the shortcuts ask validateEditCommand first.
void PageMarginView::performEditCommand(EEditCommand command)
{
    switch (command) {
    case EEditCommand::kCut:
        cut();
        break;
    case EEditCommand::kCopy:
        copy();
        break;
    case EEditCommand::kPaste:
        paste();
        break;
    case EEditCommand::kDelete:
        deleteSelection();
        break;
    case EEditCommand::kDuplicate:
        dupItem();
        break;
    case EEditCommand::kSelectAll:
        selectAll();
        break;
    }
}

void PageMarginView::selectAll()
{
    try {
        if (!mEditor.isGestureRunning())
            mEditor.selectAllElems();
    } catch (...) {
        LogCurrentException(CCString("selectAll"));
    }
}

void PageMarginView::copy()
{
    try {
        // An empty payload leaves the clipboard with what it held before.
        const QByteArray payload = mEditor.getSelectionDataForDragAndCopyForType(0);
        if (payload.isEmpty())
            return;
        // Only the copy type: the plain-text form belongs to drags.
        auto* data = new QMimeData;
        data->setData(Type(kPageElemCopyType), payload);
        // The clipboard takes ownership of the object, so it must not be deleted here.
        QApplication::clipboard()->setMimeData(data);
    } catch (...) {
        LogCurrentException(CCString("copy"));
    }
}

void PageMarginView::cut()
{
    try {
        // An empty payload ends the cut before anything is deleted, because copy() would put
        // nothing on the clipboard.
        if (mEditor.isGestureRunning() || mEditor.getSelectionDataForDragAndCopyForType(0).isEmpty())
            return;
        // The copy comes first because its payload is made from the selection that the next call
        // deletes.
        copy();
        mEditor.delPageElemHit();
    } catch (...) {
        LogCurrentException(CCString("cut"));
    }
}

void PageMarginView::paste()
{
    try {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        if (mEditor.isGestureRunning() || !data || !data->hasFormat(Type(kPageElemCopyType)))
            return;
        CCString pageName;
        std::vector<QByteArray> texts;
        // The page named is not looked at: elements paste into any page.
        if (!ReadPageElemArchive(data->data(Type(kPageElemCopyType)), pageName, texts)) {
            // Reached when the clipboard has the right format but its contents do not unpack;
            // nothing is added to the page.
            mEditor.refusePaste();
            return;
        }
        mEditor.addPageElemsFromXML(texts);
    } catch (...) {
        LogCurrentException(CCString("paste"));
    }
}

void PageMarginView::deleteSelection()
{
    try {
        mEditor.delPageElemHit();
    } catch (...) {
        LogCurrentException(CCString("delete"));
    }
}

void PageMarginView::dupItem()
{
    try {
        mEditor.dupPageElemHit();
    } catch (...) {
        LogCurrentException(CCString("dupItem"));
    }
}
