#pragma once

// A read-only view of coloured log lines.
//
// The lines live in a ring (a deque: appended at the end, removed from the
// front) and only the rows in sight are drawn, so appending and trimming
// cost the same however long the log has grown; a text document instead
// lays out and compacts its whole text now and then. Rows are of one
// height and do not wrap: a long line scrolls sideways.
//
// Text is selected by mouse (drag, Shift+click, a double click takes the
// line) and by Shift with the arrows, the page keys, Home and End; Ctrl+A
// selects everything and Ctrl+C copies the selection as plain text, as the
// Edit menu's Select All and Copy do while the view has the keyboard.
// Assistive tools read the text, as one text of lines joined by line feeds.

#include "ui/kit/EditCommands.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRawFont>
#include <QString>

#include <cstddef>
#include <deque>
#include <vector>

class QPainter;

class CLogView : public QAbstractScrollArea, public IEditCommandTarget
{
    Q_OBJECT
public:
    // A stretch of a line in one colour and weight.
    struct SRun
    {
        int start = 0;
        int length = 0;
        QRgb color = 0;
        bool bold = false;
    };

    // A reader this close to the end (in points) keeps following it.
    static constexpr int kFollowSlack = 15;

    // Regular runs are drawn in normal, bold ones in emphasized; both
    // fixed-pitch.
    CLogView(const QFont& normal, const QFont& emphasized, QWidget* parent = nullptr);
    ~CLogView() override;

    // Appends at the end of the last line; a line feed ends the line.
    // Tabs become spaces to the next column of eight; carriage returns
    // are dropped.
    void Append(const QString& text, const QColor& color, bool bold);
    void Clear();
    // Removes the first count whole lines (never the one still open). The
    // rows a reader sees stay in place unless they were among the removed.
    void RemoveFirstLines(std::size_t count);

    // Changes between these two are shown together, at the end.
    void BeginBatch();
    void EndBatch();

    // The whole lines, ended by a line feed.
    std::size_t LineCount() const { return mLines.size() - 1; }
    QString LineText(std::size_t row) const;
    // The run holding that column of that line, or null.
    const SRun* RunAt(std::size_t row, int column) const;
    // Every line, each ended by a line feed, then the open one.
    QString PlainText() const;

    // A place in the text: before that column of that line.
    struct SPlace
    {
        std::size_t row = 0;
        int column = 0;
        bool operator==(const SPlace& other) const { return row == other.row && column == other.column; }
        bool operator!=(const SPlace& other) const { return !(*this == other); }
        bool operator<(const SPlace& other) const
        {
            return row < other.row || (row == other.row && column < other.column);
        }
    };

    bool HasSelection() const { return mCaretSet && mAnchor != mCursor; }
    // From the start of line first to the end of line last.
    void SelectLines(std::size_t first, std::size_t last);
    void SelectAll();
    void ClearSelection();
    // The selected text, its lines joined by line feeds.
    QString SelectedText() const;
    // The selection to the clipboard.
    void Copy();

    // Copy and Select All; the log is read-only.
    bool validateEditCommand(EEditCommand command) const override;
    void performEditCommand(EEditCommand command) override;

    // Whether the reader is at the end, or within kFollowSlack of it.
    bool IsAtEnd() const;
    void ScrollToEnd();
    int RowHeight() const { return mRowHeight; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class CLogViewAccessible;

    struct SLine
    {
        QString text;
        std::vector<SRun> runs;
        int width = 0; // in pixels, without the margin
    };

    std::size_t _RowCount() const;
    void _AppendToLine(SLine& line, const QString& text, int from, int to, QRgb color, bool bold);
    void _EndLine();
    void _Widen(SLine& line, int width);
    qreal _DrawRun(QPainter& painter, const QString& text, bool bold, const QPointF& baseline);
    qreal _DrawLine(
        QPainter& painter, const SLine& line, qreal x, int y, const QRect& area, const QColor* pen);
    void _Changed();
    void _UpdateScrollBars();
    int _VisibleRows() const;
    int _Length(std::size_t row) const;
    qreal _XOf(const SPlace& place) const;
    SPlace _PlaceAt(const QPoint& point) const;
    SPlace _Start() const { return mCursor < mAnchor ? mCursor : mAnchor; }
    SPlace _End() const { return mCursor < mAnchor ? mAnchor : mCursor; }
    // Shift with a key: the selection's moving end goes by rows or by
    // characters.
    void _ExtendByRows(std::ptrdiff_t rows);
    void _ExtendByCharacter(bool forward);
    void _StartCaretIfNone(bool forward);
    void _EnsureVisible(std::size_t row);
    // Offsets into the whole text, for assistive tools.
    int _OffsetOf(const SPlace& place) const;
    SPlace _PlaceOfOffset(int offset) const;
    int _CharacterCount() const;

    QFont mNormalFont;
    QFont mEmphasizedFont;
    QRawFont mNormalRaw;
    QRawFont mEmphasizedRaw;
    QFontMetricsF mNormalMetrics;
    QFontMetricsF mEmphasizedMetrics;
    int mNormalAdvance;
    int mEmphasizedAdvance;
    int mRowHeight;
    int mAscent;

    // Never empty: the last line is the open one.
    std::deque<SLine> mLines;
    int mMaxWidth = 0;
    int mWidestCount = 0; // lines as wide as mMaxWidth
    bool mMaxWidthStale = false;
    int mBatchDepth = 0;
    bool mChanged = false;

    // The selection runs from the anchor to the cursor; without a caret
    // (before the first click) there is none.
    bool mCaretSet = false;
    SPlace mAnchor;
    SPlace mCursor;
};
