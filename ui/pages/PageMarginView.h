#pragma once

// The grey margin around the page in the page editor: the scroll area's
// widget, at least as large as what the scroll area shows, with the canvas
// centred in it (at the origin when the page is the larger). Mouse events on
// the margin go on to the canvas, so that a marquee may start beside the
// page; keys the canvas does not take reach the margin and go on up.
//
// Everything dropped on the editor lands here: page elements dragged from
// another page editor, devices dragged from the device pane, and the text of
// a page element list from anywhere. It also carries the editor's edit
// commands (cut, copy, paste, delete, duplicate, select all) for the shell's
// Edit menu. While the mouse moves or resizes elements only copy is taken.
//
// Pasteboard formats (MIME types of the system's names):
//   "com.halvernsystems.Orvane.PageElemCopyType" (the clipboard) and
//   "com.halvernsystems.Orvane.PageElemDragType" (a drag of elements): a
//     typed-XML dictionary with the writing editor's preview page name
//     ("PageName") and the elements' texts in selection order
//     ("PageElemTexts");
//   "text/plain": a "PageElemList" vector of "PageElem" dictionaries;
//   "com.halvernsystems.Orvane.DeviceDragType": a typed-XML dictionary whose
//     "ItemArray" holds the dragged devices' names.
//
// Main thread only.

#include "foundation/Xml.h"
#include "ui/kit/EditCommands.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class PageCanvasView;
class PageEditorController;
class QMimeData;

inline constexpr char kPageElemCopyType[] = "com.halvernsystems.Orvane.PageElemCopyType";
inline constexpr char kPageElemDragType[] = "com.halvernsystems.Orvane.PageElemDragType";
inline constexpr char kPageElemTextType[] = "text/plain";

// Passive typed XML (no document type, no entities) of at most
// PageEditorController::kMaxPageElemText bytes, read without a log line:
// pasted and dropped data is answered, not reported. nullopt when refused.
std::optional<CXmlContainer> ReadPasteboardXml(const QByteArray& data);

// The elements' archive of the copy and drag types; false when the data is
// not one (nothing is stored then).
bool ReadPageElemArchive(const QByteArray& data, CCString& pageName, std::vector<QByteArray>& texts);

class PageMarginView : public QWidget, public IEditCommandTarget
{
    Q_OBJECT

public:
    // The fill outside the page: 0.8 grey.
    static const QColor kOutsideUniverseColor;
    // Several dropped devices land this far apart, right and down.
    static constexpr int kDeviceDropStep = 20;

    explicit PageMarginView(PageEditorController& editor, QWidget* parent = nullptr);
    ~PageMarginView() override;

    // The canvas becomes the margin's only child and is laid out.
    void setCanvas(PageCanvasView* canvas);
    PageCanvasView* canvas() const { return mCanvas; }
    // Size and canvas position from the scroll area's viewport and the canvas.
    void subviewResized();

    // ---- drops --------------------------------------------------------------------------------
    // What a drag of the data may do here: Qt::IgnoreAction, copy (elements,
    // a page element list) or link (devices).
    Qt::DropAction dropOperation(const QMimeData& data) const;
    // The drop at the point (margin coordinates); false when refused.
    bool performDrop(const QMimeData& data, const QPoint& at);

    // ---- the edit commands --------------------------------------------------------------------
    bool validateEditCommand(EEditCommand command) const override;
    void performEditCommand(EEditCommand command) override;
    void cut();
    void copy();
    void paste();
    void deleteSelection();
    void dupItem();
    void selectAll();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _ForwardMouse(QMouseEvent* event);
    void _WatchParent();

    PageEditorController& mEditor;
    QPointer<PageCanvasView> mCanvas;
    QPointer<QWidget> mWatchedParent;
};
