#pragma once

// A read-only view of coloured log lines.
//
// The lines live in a ring (a deque: appended at the end, removed from the
// front) and only the rows in sight are drawn, so appending and trimming
// cost the same however long the log has grown; a text document instead
// lays out and compacts its whole text now and then. Rows are of one
// height and do not wrap: a long line scrolls sideways.
//
// Selection is by whole lines: by mouse (click, drag, Shift+click) and by
// Shift with the arrows, the page keys, Home and End; Ctrl+A selects every
// line and Ctrl+C copies the selected lines as plain text.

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

class CLogView : public QAbstractScrollArea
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

    // Whole-line selection, rows first to last (inclusive).
    bool HasSelection() const { return mHasSelection; }
    std::size_t SelectionFirst() const;
    std::size_t SelectionLast() const;
    void SelectLines(std::size_t anchor, std::size_t cursor);
    void SelectAll();
    void ClearSelection();
    // The selected lines, joined by line feeds.
    QString SelectedText() const;
    // The selected lines to the clipboard.
    void Copy();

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
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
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
    void _Changed();
    void _UpdateScrollBars();
    std::size_t _RowAt(int y) const;
    int _VisibleRows() const;
    void _MoveCursor(std::ptrdiff_t rows, bool extend);
    void _EnsureVisible(std::size_t row);

    QFont mNormalFont;
    QFont mEmphasizedFont;
    QRawFont mNormalRaw;
    QRawFont mEmphasizedRaw;
    QFontMetrics mNormalMetrics;
    QFontMetrics mEmphasizedMetrics;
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

    bool mHasSelection = false;
    std::size_t mAnchor = 0;
    std::size_t mCursor = 0;
};
