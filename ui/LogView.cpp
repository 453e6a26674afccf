/*
 * Shows a growing log of coloured text in a scroll area and lets the reader scroll, select and
 * copy it by whole rows. Appended text is split into lines made of runs of one style, each line
 * with a pixel width estimated from its character count. The row count and the widest line give
 * the scroll ranges, and painting and mouse handling turn scroll positions back into rows. The
 * last line is the open one, which the next append continues. Content changes end in _Changed,
 * which refreshes at once or, within a batch, when the outermost batch closes.
 */
#include "ui/LogView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Room around the text, in pixels.
constexpr int kMarginX = 4;
constexpr int kMarginY = 2;
// Tab stops are counted from the start of the line, not from the start of the appended piece.
constexpr int kTabColumns = 8;

// Scroll bars take int, while heights are computed in long long: 200 million rows of 16 pixels
// make 3.2 billion, which is held at INT_MAX. Negative values become 0.
int ClampToInt(long long value)
{
    return static_cast<int>(std::min<long long>(std::max<long long>(value, 0), INT_MAX));
}

} // namespace

// The advances, row height and ascent are computed from the metrics members, so the class must
// declare the metrics before them. All rows share the height of the taller font, which makes row
// and pixel a plain multiplication. The lower bound of 1 keeps the divisions by the row height
// valid.
CLogView::CLogView(const QFont& normal, const QFont& emphasized, QWidget* parent)
    : QAbstractScrollArea(parent)
    , mNormalFont(normal)
    , mEmphasizedFont(emphasized)
    , mNormalRaw(QRawFont::fromFont(normal))
    , mEmphasizedRaw(QRawFont::fromFont(emphasized))
    , mNormalMetrics(normal)
    , mEmphasizedMetrics(emphasized)
    , mNormalAdvance(std::max(1, mNormalMetrics.horizontalAdvance(QLatin1Char('M'))))
    , mEmphasizedAdvance(std::max(1, mEmphasizedMetrics.horizontalAdvance(QLatin1Char('M'))))
    , mRowHeight(std::max({ 1, mNormalMetrics.lineSpacing(), mEmphasizedMetrics.lineSpacing() }))
    , mAscent(std::max(mNormalMetrics.ascent(), mEmphasizedMetrics.ascent()))
{
    // The open line must exist from the start: Append and _RowCount use mLines.back() without a
    // check.
    mLines.emplace_back();
    setFont(normal);
    // Takes the focus by click and by Tab, so that the keys for copying, selecting and scrolling
    // reach the view.
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every paint fills what it is given.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setBackgroundRole(QPalette::Base);
    _UpdateScrollBars();
}

CLogView::~CLogView() = default;

// ---- content ------------------------------------------------------------------------------

void CLogView::Append(const QString& text, const QColor& color, bool bold)
{
    if (text.isEmpty())
        return;
    const QRgb rgb = color.rgb();
    const int size = static_cast<int>(text.size());
    int from = 0;
    // Each newline closes the open line: "a\nb" ends one line with "a" and leaves "b" open for the
    // next append. After "a\n" the open line is empty.
    for (int i = 0; i < size; ++i) {
        if (text[i] == QLatin1Char('\n')) {
            _AppendToLine(mLines.back(), text, from, i, rgb, bold);
            _EndLine();
            from = i + 1;
        }
    }
    _AppendToLine(mLines.back(), text, from, size, rgb, bold);
    _Changed();
}

// Appends the characters from "from" up to but not including "to". Carriage returns are dropped
// and tabs become spaces, so a column is simply an index into the stored text, which runs,
// painting and copying rely on.
void CLogView::_AppendToLine(SLine& line, const QString& text, int from, int to, QRgb color, bool bold)
{
    if (from >= to)
        return;
    const int before = static_cast<int>(line.text.size());
    // Text without tabs and carriage returns is copied in one go; the loop by character is kept
    // for the rest.
    bool plain = true;
    for (int i = from; i < to && plain; ++i)
        plain = text[i] != QLatin1Char('\t') && text[i] != QLatin1Char('\r');
    if (plain) {
        line.text.append(QStringView(text).mid(from, to - from));
    } else {
        for (int i = from; i < to; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\r'))
                continue;
            // Fills up to the next multiple of 8: at column 10 it adds 6 spaces and reaches 16, at
            // column 8 it adds 8.
            if (c == QLatin1Char('\t'))
                line.text.append(QString(
                    kTabColumns - static_cast<int>(line.text.size()) % kTabColumns, QLatin1Char(' ')));
            else
                line.text.append(c);
        }
    }
    // Measured after the expansion. A piece of carriage returns alone adds nothing and must not
    // leave an empty run.
    const int added = static_cast<int>(line.text.size()) - before;
    if (added == 0)
        return;
    // Text of the same style lengthens the last run: "ab" and then "cd" in one colour make a
    // single run of 4. Runs thus stay in order and without gaps, as painting needs.
    if (!line.runs.empty() && line.runs.back().color == color && line.runs.back().bold == bold)
        line.runs.back().length += added;
    else
        line.runs.push_back(SRun { before, added, color, bold });
    // Fixed pitch: the width follows from the count; a paint corrects it
    // for characters of another width.
    _Widen(line, line.width + added * (bold ? mEmphasizedAdvance : mNormalAdvance));
}

// The widest lines are counted, so that the widest width is looked for
// again only when the last of them goes.
void CLogView::_Widen(SLine& line, int width)
{
    // The width passed in must not be below the line's present one, as the count is never lowered
    // here. Both callers keep to that: appending adds to the width, and painting reports only
    // growth.
    if (width > mMaxWidth) {
        mMaxWidth = width;
        mWidestCount = 1;
    } else if (width == mMaxWidth && line.width != mMaxWidth) {
        // A line already at the maximum was counted before, so it is not counted twice.
        ++mWidestCount;
    }
    line.width = width;
}

void CLogView::_EndLine()
{
    mLines.emplace_back();
}

void CLogView::Clear()
{
    mLines.clear();
    // Puts the open line back at once, as the code below and the next append need it.
    mLines.emplace_back();
    mMaxWidth = 0;
    mWidestCount = 0;
    mMaxWidthStale = false;
    mHasSelection = false;
    // A fresh log is read from its start, unless the reader follows the end.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    _Changed();
}

void CLogView::RemoveFirstLines(std::size_t count)
{
    count = std::min(count, LineCount());
    if (count == 0)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        // Lowers the count only for lines at the maximum. With two lines of 700, removing one
        // leaves 1; removing the other marks the maximum stale, and _UpdateScrollBars searches
        // anew. Lines of width 0 are left out by the test for a positive maximum.
        if (!mMaxWidthStale && mMaxWidth > 0 && mLines.front().width == mMaxWidth && --mWidestCount <= 0)
            mMaxWidthStale = true;
        mLines.pop_front();
    }
    // The selection stays on the same text: with 8 lines removed, rows 5 to 12 become 0 to 4. It
    // goes only when both ends were removed.
    if (mHasSelection) {
        if (std::max(mAnchor, mCursor) < count) {
            mHasSelection = false;
        } else {
            mAnchor = mAnchor < count ? 0 : mAnchor - count;
            mCursor = mCursor < count ? 0 : mCursor - count;
        }
    }
    // What the reader sees moves up by the rows removed above it.
    QScrollBar* bar = verticalScrollBar();
    // With 10 rows of 16 pixels removed, 1000 becomes 840. This comes before _Changed shrinks the
    // range: otherwise the bar could already have been pulled back to the new end, and the
    // subtraction would move it a second time.
    bar->setValue(ClampToInt(bar->value() - static_cast<long long>(count) * mRowHeight));
    _Changed();
}

void CLogView::BeginBatch()
{
    // Batches may nest; the depth is counted, and each call needs its own EndBatch.
    ++mBatchDepth;
}

void CLogView::EndBatch()
{
    // The order of the tests matters: a call without a batch must not lower the depth, an inner
    // end only lowers it, and the outermost end refreshes only if something changed.
    if (mBatchDepth == 0 || --mBatchDepth > 0 || !mChanged)
        return;
    mChanged = false;
    _UpdateScrollBars();
    viewport()->update();
}

void CLogView::_Changed()
{
    // Inside a batch the change is only noted, so many appends cost one refresh.
    if (mBatchDepth > 0) {
        mChanged = true;
        return;
    }
    _UpdateScrollBars();
    viewport()->update();
}

QString CLogView::LineText(std::size_t row) const
{
    return row < mLines.size() ? mLines[row].text : QString();
}

// The column counts in the stored text, with tabs already expanded. The pointer leads into the
// line's own runs, so it must not be kept across a change of the content.
const CLogView::SRun* CLogView::RunAt(std::size_t row, int column) const
{
    if (row >= mLines.size())
        return nullptr;
    for (const SRun& run : mLines[row].runs)
        if (column >= run.start && column < run.start + run.length)
            return &run;
    return nullptr;
}

// Includes the open line, so a log that ends in a newline gives text that ends in one as well.
QString CLogView::PlainText() const
{
    QString text;
    for (std::size_t row = 0; row < mLines.size(); ++row) {
        if (row > 0)
            text += QLatin1Char('\n');
        text += mLines[row].text;
    }
    return text;
}

// The open line is a row once it holds text.
std::size_t CLogView::_RowCount() const
{
    return mLines.back().text.isEmpty() ? mLines.size() - 1 : mLines.size();
}

// ---- selection ----------------------------------------------------------------------------

std::size_t CLogView::SelectionFirst() const
{
    // The anchor stays where the selection began and the cursor moves, so either can be the
    // smaller one.
    return std::min(mAnchor, mCursor);
}

std::size_t CLogView::SelectionLast() const
{
    return std::max(mAnchor, mCursor);
}

// Rows past the end are brought back to the last one: 3 to 99 in a log of 10 rows selects 3 to 9.
// An empty log clears the selection instead.
void CLogView::SelectLines(std::size_t anchor, std::size_t cursor)
{
    const std::size_t rows = _RowCount();
    if (rows == 0) {
        ClearSelection();
        return;
    }
    mAnchor = std::min(anchor, rows - 1);
    mCursor = std::min(cursor, rows - 1);
    mHasSelection = true;
    viewport()->update();
}

void CLogView::SelectAll()
{
    // Without rows it passes 0 rather than 0 - 1, which would wrap around in an unsigned type;
    // SelectLines then clears.
    SelectLines(0, _RowCount() == 0 ? 0 : _RowCount() - 1);
}

void CLogView::ClearSelection()
{
    if (!mHasSelection)
        return;
    mHasSelection = false;
    viewport()->update();
}

QString CLogView::SelectedText() const
{
    if (!mHasSelection)
        return QString();
    QString text;
    const std::size_t last = std::min(SelectionLast(), mLines.size() - 1);
    for (std::size_t row = SelectionFirst(); row <= last; ++row) {
        if (row > SelectionFirst())
            text += QLatin1Char('\n');
        text += mLines[row].text;
    }
    return text;
}

void CLogView::Copy()
{
    // Without a selection the clipboard keeps what it holds.
    if (mHasSelection)
        QGuiApplication::clipboard()->setText(SelectedText());
}

// ---- scrolling ----------------------------------------------------------------------------

bool CLogView::IsAtEnd() const
{
    const QScrollBar* bar = verticalScrollBar();
    // A few pixels short of the end still count as the end, and so does a log that fits the view,
    // where value and maximum are both 0.
    return bar->value() + kFollowSlack >= bar->maximum();
}

// Within a batch the range is still that of the last refresh, so this has to be called after
// EndBatch to reach newly appended lines.
void CLogView::ScrollToEnd()
{
    if (mBatchDepth == 0 && mChanged) {
        mChanged = false;
        _UpdateScrollBars();
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CLogView::_UpdateScrollBars()
{
    // A wider line restarts the count, then counts itself: widths 300, 700, 700 end with a maximum
    // of 700 and a count of 2.
    if (mMaxWidthStale) {
        mMaxWidth = 0;
        mWidestCount = 0;
        for (const SLine& line : mLines) {
            if (line.width > mMaxWidth) {
                mMaxWidth = line.width;
                mWidestCount = 0;
            }
            if (line.width == mMaxWidth)
                ++mWidestCount;
        }
        mMaxWidthStale = false;
    }
    const QSize view = viewport()->size();
    const long long height = static_cast<long long>(_RowCount()) * mRowHeight + 2 * kMarginY;
    // The end is a whole row from the top: the top row is never cut, as
    // more room is left below the last.
    long long end = height - view.height();
    // Rounds up to whole rows: 100 rows of 16 pixels plus margins are 1604; in a view of 330 that
    // leaves 1274, which becomes 1280.
    if (end > 0)
        end = (end + mRowHeight - 1) / mRowHeight * mRowHeight;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, ClampToInt(end));
    // A page keeps one row of the previous one in sight and is never less than a row.
    vertical->setPageStep(std::max(mRowHeight, view.height() - mRowHeight));
    vertical->setSingleStep(mRowHeight);
    QScrollBar* horizontal = horizontalScrollBar();
    // A log narrower than the view gives a negative value, which is clamped to 0 and leaves
    // nothing to scroll.
    horizontal->setRange(0, ClampToInt(static_cast<long long>(mMaxWidth) + 2 * kMarginX - view.width()));
    horizontal->setPageStep(std::max(mNormalAdvance, view.width()));
    horizontal->setSingleStep(mNormalAdvance);
}

// Maps a viewport y to a row: scrolled to 160, y 20 gives 178 / 16, row 11. Above the first row
// gives 0, below the last gives the last. An empty log also gives 0, which is no row then, so
// callers rule that case out first.
std::size_t CLogView::_RowAt(int y) const
{
    const std::size_t rows = _RowCount();
    const long long offset = static_cast<long long>(verticalScrollBar()->value()) + y - kMarginY;
    if (rows == 0 || offset < 0)
        return 0;
    return std::min(static_cast<std::size_t>(offset / mRowHeight), rows - 1);
}

int CLogView::_VisibleRows() const
{
    return std::max(1, viewport()->height() / mRowHeight);
}

// Scrolls no further than needed: a row above the view comes to its top, one below to its bottom,
// and a row in full view moves nothing.
void CLogView::_EnsureVisible(std::size_t row)
{
    QScrollBar* bar = verticalScrollBar();
    const long long top = static_cast<long long>(row) * mRowHeight;
    const long long bottom = top + mRowHeight + 2 * kMarginY;
    if (top < bar->value())
        bar->setValue(ClampToInt(top));
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(ClampToInt(bottom - viewport()->height()));
}

// Shift with a key: the first press selects the row where the reader is,
// the next ones move the selection's far end.
void CLogView::_MoveCursor(std::ptrdiff_t rows, bool extend)
{
    const std::size_t count = _RowCount();
    if (count == 0 || !extend)
        return;
    if (!mHasSelection) {
        const std::size_t top = _RowAt(0);
        // Going up starts from the lowest visible row, going down from the top one: with row 40 on
        // top and 20 rows visible, Shift+Up starts at 59.
        const std::size_t start
            = rows < 0 ? std::min(count - 1, top + static_cast<std::size_t>(_VisibleRows()) - 1) : top;
        mAnchor = mCursor = start;
        mHasSelection = true;
        // A single step only selects the starting row; a page, Home or End goes on from there.
        if (rows == 1 || rows == -1)
            rows = 0;
    }
    // Computed signed, so that going up past the first row gives a negative number to clamp: row 3
    // less 20 becomes 0.
    const long long target = static_cast<long long>(mCursor) + rows;
    mCursor = static_cast<std::size_t>(std::clamp<long long>(target, 0, static_cast<long long>(count) - 1));
    _EnsureVisible(mCursor);
    viewport()->update();
}

// ---- events -------------------------------------------------------------------------------

bool CLogView::event(QEvent* event)
{
    // Copy and Select All belong to the view while it has the focus, before
    // any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override makes Qt deliver the key as a normal press, which
            // keyPressEvent then handles, instead of triggering a shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Draws one run with its baseline at y and gives its width. The font's own
// glyphs are drawn straight, without shaping: fixed-pitch text needs none,
// and shaping every new row would cost the paint most of its time. Text
// the font has no glyph for is shaped as usual, with fallback fonts.
qreal CLogView::_DrawRun(QPainter& painter, const QString& text, bool bold, const QPointF& baseline)
{
    const QRawFont& raw = bold ? mEmphasizedRaw : mNormalRaw;
    if (raw.isValid()) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(text);
        // Glyph 0 stands for a missing character. A single one sends the whole run to drawText
        // below.
        if (std::find(glyphs.begin(), glyphs.end(), 0u) == glyphs.end()) {
            const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
            QList<QPointF> positions;
            positions.reserve(advances.size());
            qreal x = 0;
            for (const QPointF& advance : advances) {
                // Positions are relative to the start of the run, as drawGlyphRun adds the
                // baseline point: advances of 8, 8, 8 give 0, 8, 16 and a width of 24.
                positions.append(QPointF(x, 0));
                x += advance.x();
            }
            QGlyphRun run;
            run.setRawFont(raw);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter.drawGlyphRun(baseline, run);
            return x;
        }
    }
    painter.setFont(bold ? mEmphasizedFont : mNormalFont);
    painter.drawText(baseline, text);
    return (bold ? mEmphasizedMetrics : mNormalMetrics).horizontalAdvance(text);
}

void CLogView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, palette().brush(QPalette::Base));
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    const std::size_t rows = _RowCount();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor selectedText = palette().color(group, QPalette::HighlightedText);
    const long long firstOffset = static_cast<long long>(top) + area.top() - kMarginY;
    // Starts at the first row that touches the area to paint, so the cost depends on what is
    // visible and not on the length of the log. A negative offset lies in the top margin.
    std::size_t row = firstOffset > 0 ? static_cast<std::size_t>(firstOffset / mRowHeight) : 0;
    bool grew = false;
    for (; row < rows; ++row) {
        // Kept in long long until the test below has shown that the row is within the area; only
        // then does it fit an int.
        const long long y = kMarginY + static_cast<long long>(row) * mRowHeight - top;
        if (y > area.bottom())
            break;
        const int rowY = static_cast<int>(y);
        const bool selected = mHasSelection && row >= SelectionFirst() && row <= SelectionLast();
        if (selected)
            painter.fillRect(
                QRect(0, rowY, viewport()->width(), mRowHeight), palette().brush(group, QPalette::Highlight));
        SLine& line = mLines[row];
        const qreal start = kMarginX - left;
        qreal x = start;
        for (const SRun& run : line.runs) {
            // A run past the right edge is not drawn; its width is known.
            if (x > area.right())
                break;
            painter.setPen(selected ? selectedText : QColor(run.color));
            x += _DrawRun(
                painter, line.text.mid(run.start, run.length), run.bold, QPointF(x, rowY + mAscent));
        }
        // A line cut off at the right edge measures short, so only a greater width is taken over
        // and the estimate is never lowered.
        const int width = static_cast<int>(std::ceil(x - start));
        if (width > line.width) {
            // Only a line beyond the present maximum changes the sideways range; growth below it
            // needs no update.
            grew = grew || width > mMaxWidth;
            _Widen(line, width);
        }
    }
    // A line wider than its count of characters told: the sideways range
    // follows, after this paint.
    if (grew)
        QMetaObject::invokeMethod(
            this, [this] { _UpdateScrollBars(); }, Qt::QueuedConnection);
}

void CLogView::resizeEvent(QResizeEvent* event)
{
    // Asked before the new size changes the ranges, so that a reader following the end is still
    // there afterwards.
    const bool atEnd = IsAtEnd();
    QAbstractScrollArea::resizeEvent(event);
    _UpdateScrollBars();
    if (atEnd)
        ScrollToEnd();
}

void CLogView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    QScrollBar* vertical = verticalScrollBar();
    // Home and End move by the full row count and leave it to _MoveCursor to stop at the first or
    // last row.
    const auto all = static_cast<std::ptrdiff_t>(_RowCount());
    switch (event->key()) {
    case Qt::Key_Up:
        // With Shift the keys move the selection; without it they scroll and leave the selection
        // alone.
        extend ? _MoveCursor(-1, true) : vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        extend ? _MoveCursor(1, true) : vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        extend ? _MoveCursor(-_VisibleRows(), true)
               : vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        extend ? _MoveCursor(_VisibleRows(), true)
               : vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        extend ? _MoveCursor(-all, true) : vertical->setValue(0);
        break;
    case Qt::Key_End:
        extend ? _MoveCursor(all, true) : ScrollToEnd();
        break;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Escape:
        if (!mHasSelection) {
            // With nothing to clear, Escape is passed on, so that a parent such as a dialog can
            // use it.
            event->ignore();
            return;
        }
        ClearSelection();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CLogView::mousePressEvent(QMouseEvent* event)
{
    const std::size_t rows = _RowCount();
    if (rows == 0)
        return;
    const std::size_t row = _RowAt(event->position().toPoint().y());
    if (event->button() == Qt::LeftButton) {
        // Shift and a click move the far end and keep the anchor; without a selection there is no
        // anchor yet, so the click starts one.
        if ((event->modifiers() & Qt::ShiftModifier) && mHasSelection)
            mCursor = row;
        else
            mAnchor = mCursor = row;
        mHasSelection = true;
        viewport()->update();
    } else if (event->button() == Qt::RightButton) {
        // The context menu acts on the selection it was opened over.
        if (!mHasSelection || row < SelectionFirst() || row > SelectionLast())
            SelectLines(row, row);
    }
}

void CLogView::mouseMoveEvent(QMouseEvent* event)
{
    // Follows a drag only after a press has set the anchor.
    if (!(event->buttons() & Qt::LeftButton) || !mHasSelection)
        return;
    const int y = event->position().toPoint().y();
    // Dragging past an edge scrolls that way.
    if (y < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (y >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The pointer is held inside the view, so after a scroll step the cursor takes the row at that
    // edge. The inner max keeps the bounds in order for a view of height 0, as std::clamp
    // requires.
    mCursor = _RowAt(std::clamp(y, 0, std::max(0, viewport()->height() - 1)));
    viewport()->update();
}

void CLogView::contextMenuEvent(QContextMenuEvent* event)
{
    // exec blocks until the menu closes, so the menu and its actions can live on the stack of this
    // call. The shortcuts are there to be shown beside the entries; the keys themselves go through
    // keyPressEvent.
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(mHasSelection);
    connect(copy, &QAction::triggered, this, &CLogView::Copy);
    QAction* all = menu.addAction(tr("Select All"));
    all->setShortcut(QKeySequence::SelectAll);
    connect(all, &QAction::triggered, this, &CLogView::SelectAll);
    menu.exec(event->globalPos());
}
