/*
 * Keeps a log as lines of coloured runs and draws the rows a paint asks for, with selection,
 * copying and a text interface for assistive tools. Append and RemoveFirstLines change the lines
 * and end in _Changed, which sets the scroll ranges and repaints at once or leaves both to the
 * outermost EndBatch. The last entry of mLines is the open line that the next text continues, and
 * the code relies on it being there. Hit tests, selection and painting share places of row and
 * column; mCaretSet tells whether anchor and cursor count. Painting measures real widths and feeds
 * them back to the sideways range.
 */
#include "ui/shell/LogView.h"

#include <QAccessible>
#include <QAccessibleWidget>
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
constexpr int kTabColumns = 8;

// Positions are computed in 64 bits and cut to the range of an int at the end: -5 gives 0. 200
// million rows of 16 pixels make 3200 million, which gives INT_MAX instead of wrapping round.
int ClampToInt(long long value)
{
    return static_cast<int>(std::min<long long>(std::max<long long>(value, 0), INT_MAX));
}

} // namespace

// What assistive tools see of the view: a read-only, multi-line text. The
// text changes too fast for change notices to be of use, so none are sent.
class CLogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit CLogViewAccessible(CLogView* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    // The cast holds because the factory below makes this interface for a CLogView alone.
    CLogView* View() const { return static_cast<CLogView*>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt reaches the text methods through this cast; without it the view would be offered as a
        // plain widget with no text.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    void selection(int index, int* start, int* end) const override
    {
        // The view holds one selection, so another index than 0 gets the empty range 0 to 0. The
        // offsets count characters of PlainText().
        const CLogView& view = *View();
        const bool any = index == 0 && view.HasSelection();
        *start = any ? view._OffsetOf(view._Start()) : 0;
        *end = any ? view._OffsetOf(view._End()) : 0;
    }
    int selectionCount() const override { return View()->HasSelection() ? 1 : 0; }
    // With room for one selection, adding one replaces the one before.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            View()->ClearSelection();
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        CLogView& view = *View();
        // Offsets outside the text are pulled to its nearest end by _PlaceOfOffset. The caret
        // counts as set from here on, so a later Shift with a key or click extends this selection.
        view.mAnchor = view._PlaceOfOffset(start);
        view.mCursor = view._PlaceOfOffset(end);
        view.mCaretSet = true;
        view.viewport()->update();
    }

    int cursorPosition() const override
    {
        const CLogView& view = *View();
        return view.mCaretSet ? view._OffsetOf(view.mCursor) : 0;
    }
    // An empty range at the position: the caret moves there and a selection before it is gone.
    void setCursorPosition(int position) override { setSelection(0, position, position); }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return QString();
        return QAccessibleWidget::text(type);
    }
    QString text(int start, int end) const override
    {
        if (end <= start)
            return QString();
        // The whole log is joined for each call and the range cut from it, so the cost grows with
        // the log and not with the range asked for.
        return View()->PlainText().mid(start, end - start);
    }
    int characterCount() const override { return View()->_CharacterCount(); }

    QRect characterRect(int offset) const override
    {
        const CLogView& view = *View();
        const CLogView::SPlace place = view._PlaceOfOffset(offset);
        const int x = kMarginX - view.horizontalScrollBar()->value() + qRound(view._XOf(place));
        const long long y = kMarginY + static_cast<long long>(place.row) * view.mRowHeight
            - view.verticalScrollBar()->value();
        const QPoint topLeft = view.viewport()->mapToGlobal(QPoint(x, ClampToInt(y)));
        // The width is the normal font's advance for any character, bold or wide ones too; the
        // left edge is measured.
        return QRect(topLeft, QSize(view.mNormalAdvance, view.mRowHeight));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const CLogView& view = *View();
        // A point outside the text gives the nearest place, so the answer is an offset into the
        // text even there.
        return view._OffsetOf(view._PlaceAt(view.viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override
    {
        // The start's row alone counts: the view scrolls up or down to it, not sideways, and the
        // end is not looked at.
        View()->_EnsureVisible(View()->_PlaceOfOffset(start).row);
    }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return QString();
    }
};

namespace {

// Qt asks with the class name of the object and then of its base classes; null passes the question
// on to other factories. The returned interface belongs to Qt.
QAccessibleInterface* LogViewAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("CLogView") && object && object->isWidgetType())
        if (auto* view = qobject_cast<CLogView*>(object))
            return new CLogViewAccessible(view);
    return nullptr;
}

} // namespace

// Both fonts share one grid: the row height and the ascent are the larger of the two, so normal
// and bold runs of a line stand on the same baseline. The lower limit of 1 matters for the row
// height, by which hit tests and painting divide.
CLogView::CLogView(const QFont& normal, const QFont& emphasized, QWidget* parent)
    : QAbstractScrollArea(parent)
    , mNormalFont(normal)
    , mEmphasizedFont(emphasized)
    , mNormalRaw(QRawFont::fromFont(normal))
    , mEmphasizedRaw(QRawFont::fromFont(emphasized))
    , mNormalMetrics(normal)
    , mEmphasizedMetrics(emphasized)
    , mNormalAdvance(std::max(1, QFontMetrics(normal).horizontalAdvance(QLatin1Char('M'))))
    , mEmphasizedAdvance(std::max(1, QFontMetrics(emphasized).horizontalAdvance(QLatin1Char('M'))))
    , mRowHeight(std::max({ 1, QFontMetrics(normal).lineSpacing(), QFontMetrics(emphasized).lineSpacing() }))
    , mAscent(std::max(QFontMetrics(normal).ascent(), QFontMetrics(emphasized).ascent()))
{
    // The factory is for the whole process, so the static's initializer installs it once, with the
    // first view made.
    static const bool accessible = [] {
        QAccessible::installFactory(LogViewAccessibleFactory);
        return true;
    }();
    (void)accessible;
    // The open line. _RowCount, Append and others read mLines.back() without a check, so this
    // comes before anything that asks for rows, such as _UpdateScrollBars below.
    mLines.emplace_back();
    setFont(normal);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every paint fills what it is given.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setBackgroundRole(QPalette::Base);
    // The entries' colours are chosen for a white page, whatever the desktop's theme.
    QPalette page = palette();
    // All three groups are set, or the page would take the theme's colours when the window loses
    // the focus or the view is disabled.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        page.setColor(group, QPalette::Base, Qt::white);
        page.setColor(group, QPalette::Text, Qt::black);
    }
    setPalette(page);
    viewport()->setCursor(Qt::IBeamCursor);
    _UpdateScrollBars();
}

CLogView::~CLogView() = default;

// ---- content ------------------------------------------------------------------------------

void CLogView::Append(const QString& text, const QColor& color, bool bold)
{
    // Text need not end with a line break: "a\nb" ends the open line with "a" and leaves "b" open,
    // and a following "c" makes it "bc". After a final break the open line is empty and _RowCount
    // leaves it out.
    if (text.isEmpty())
        return;
    const QRgb rgb = color.rgb();
    const int size = static_cast<int>(text.size());
    int from = 0;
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

// Adds text[from, to) to the line, without carriage returns and with tabs turned into spaces, and
// records its colour and weight. The runs stay in order and without gaps over the line's text;
// _XOf, _PlaceAt and _DrawLine add up widths run by run and depend on it.
void CLogView::_AppendToLine(SLine& line, const QString& text, int from, int to, QRgb color, bool bold)
{
    if (from >= to)
        return;
    const int before = static_cast<int>(line.text.size());
    bool plain = true;
    for (int i = from; i < to && plain; ++i)
        plain = text[i] != QLatin1Char('\t') && text[i] != QLatin1Char('\r');
    // Text without tabs or carriage returns is copied in one piece; the loop below goes character
    // by character.
    if (plain) {
        line.text.append(QStringView(text).mid(from, to - from));
    } else {
        for (int i = from; i < to; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\r'))
                continue;
            // The stops count from the line's start, not from this piece of text: at column 5 a
            // tab adds 3 spaces, at column 8 a full 8.
            if (c == QLatin1Char('\t'))
                line.text.append(QString(
                    kTabColumns - static_cast<int>(line.text.size()) % kTabColumns, QLatin1Char(' ')));
            else
                line.text.append(c);
        }
    }
    // Counted from the line and not from the input, as tabs add more than one character and
    // carriage returns none. A piece of nothing but carriage returns leaves no empty run behind.
    const int added = static_cast<int>(line.text.size()) - before;
    if (added == 0)
        return;
    // Text in the colour and weight of the run before it lengthens that run, so many small appends
    // don't make many runs to draw.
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
    // With two lines at a maximum of 80, a third growing from 70 to 80 makes the count 3; one
    // growing to 90 makes the maximum 90 and the count 1. A line already at the maximum is not
    // counted twice.
    if (width > mMaxWidth) {
        mMaxWidth = width;
        mWidestCount = 1;
    } else if (width == mMaxWidth && line.width != mMaxWidth) {
        ++mWidestCount;
    }
    line.width = width;
}

void CLogView::_EndLine()
{
    mLines.emplace_back();
}

// Leaves one empty open line. Widths, their count and the selection go with the text, as they
// would describe lines that are gone.
void CLogView::Clear()
{
    mLines.clear();
    mLines.emplace_back();
    mMaxWidth = 0;
    mWidestCount = 0;
    mMaxWidthStale = false;
    mCaretSet = false;
    mAnchor = mCursor = SPlace {};
    // A fresh log is read from its start, unless the reader follows the end.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    _Changed();
}

// Drops the oldest lines, at most LineCount() of them, and moves everything that is kept by row:
// the selection and the scroll position.
void CLogView::RemoveFirstLines(std::size_t count)
{
    count = std::min(count, LineCount());
    if (count == 0)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        // Each widest line that goes lowers the count. With the last of them the maximum is only
        // marked stale, and one search in _UpdateScrollBars serves however many lines went; until
        // then no more counting is needed.
        if (!mMaxWidthStale && mMaxWidth > 0 && mLines.front().width == mMaxWidth && --mWidestCount <= 0)
            mMaxWidthStale = true;
        mLines.pop_front();
    }
    if (mCaretSet) {
        // A selection wholly removed goes with its text; one partly removed
        // starts at the first line left.
        if (std::max(mAnchor.row, mCursor.row) < count)
            mCaretSet = false;
        // Removing 5 lines moves a place at row 10, column 2 to row 5, column 2, while one at row
        // 3 becomes the start of the text.
        for (SPlace* place : { &mAnchor, &mCursor })
            *place = place->row < count ? SPlace {} : SPlace { place->row - count, place->column };
    }
    // What the reader sees moves up by the rows removed above it.
    QScrollBar* bar = verticalScrollBar();
    // Must come before _Changed shortens the range. At the end of a range of 300, with 10 rows of
    // 15 pixels removed, the value goes to 150; were the range cut to 150 first, the bar would
    // already stand at 150 and the subtraction would take it to 0.
    bar->setValue(ClampToInt(bar->value() - static_cast<long long>(count) * mRowHeight));
    _Changed();
}

// Batches nest, and each call needs its EndBatch. Between them the lines change at once, but
// scroll ranges and repaint wait.
void CLogView::BeginBatch()
{
    ++mBatchDepth;
}

void CLogView::EndBatch()
{
    // Nothing happens without an open batch, at the end of an inner one, or when the batch changed
    // nothing.
    if (mBatchDepth == 0 || --mBatchDepth > 0 || !mChanged)
        return;
    mChanged = false;
    _UpdateScrollBars();
    viewport()->update();
}

void CLogView::_Changed()
{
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

// Null past the last line and for a column outside the line's text. The pointer leads into the
// line's own runs, so it holds no longer than until the line is changed or removed.
const CLogView::SRun* CLogView::RunAt(std::size_t row, int column) const
{
    if (row >= mLines.size())
        return nullptr;
    for (const SRun& run : mLines[row].runs)
        if (column >= run.start && column < run.start + run.length)
            return &run;
    return nullptr;
}

// The open line is included even when empty, so a log that ends with a break gives text that ends
// with one. _OffsetOf, _PlaceOfOffset and _CharacterCount count in this same text.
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

int CLogView::_Length(std::size_t row) const
{
    return row < mLines.size() ? static_cast<int>(mLines[row].text.size()) : 0;
}

// Both ends are included and cut to the rows there are: 2 to 100 in a log of 10 rows selects rows
// 2 to 9. SelectAll leans on this by passing the row count as the last row.
void CLogView::SelectLines(std::size_t first, std::size_t last)
{
    const std::size_t rows = _RowCount();
    if (rows == 0)
        return;
    last = std::min(last, rows - 1);
    first = std::min(first, last);
    mAnchor = SPlace { first, 0 };
    mCursor = SPlace { last, _Length(last) };
    mCaretSet = true;
    viewport()->update();
}

void CLogView::SelectAll()
{
    SelectLines(0, _RowCount());
}

void CLogView::ClearSelection()
{
    if (!HasSelection())
        return;
    // The caret stays where it was, so Shift with an arrow key goes on from there.
    mAnchor = mCursor;
    viewport()->update();
}

QString CLogView::SelectedText() const
{
    if (!HasSelection())
        return QString();
    const SPlace start = _Start();
    const SPlace end = _End();
    const QString& first = mLines[start.row].text;
    if (start.row == end.row)
        return first.mid(start.column, end.column - start.column);
    QString text = first.mid(start.column);
    for (std::size_t row = start.row + 1; row < end.row; ++row) {
        text += QLatin1Char('\n');
        text += mLines[row].text;
    }
    text += QLatin1Char('\n');
    text += mLines[end.row].text.left(end.column);
    return text;
}

void CLogView::Copy()
{
    // Without a selection the clipboard keeps what it holds.
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

bool CLogView::validateEditCommand(EEditCommand command) const
{
    switch (command) {
    case EEditCommand::kCopy:
        return HasSelection();
    case EEditCommand::kSelectAll:
        return LineCount() > 0 || !mLines.back().text.isEmpty();
    default:
        return false;
    }
}

void CLogView::performEditCommand(EEditCommand command)
{
    if (command == EEditCommand::kCopy)
        Copy();
    else if (command == EEditCommand::kSelectAll)
        SelectAll();
}

// From the line's start, in pixels.
qreal CLogView::_XOf(const SPlace& place) const
{
    if (place.row >= mLines.size())
        return 0;
    const SLine& line = mLines[place.row];
    qreal x = 0;
    for (const SRun& run : line.runs) {
        // Measured with the run's own font instead of multiplied by the pitch, so characters of
        // another width are placed right. For column 8 in runs of 5 and 10 characters, all 5 of
        // the first and 3 of the second are measured.
        const QFontMetricsF& metrics = run.bold ? mEmphasizedMetrics : mNormalMetrics;
        const int count = std::min(run.length, place.column - run.start);
        if (count <= 0)
            break;
        x += metrics.horizontalAdvance(line.text.mid(run.start, count));
    }
    return x;
}

// The place nearest a point of the viewport: before the character whose
// first half holds it.
CLogView::SPlace CLogView::_PlaceAt(const QPoint& point) const
{
    const std::size_t rows = _RowCount();
    // Undoes the paint's placing of rows. With rows of 16 pixels, the bar at 32 and a point at y
    // 10, the offset is 40 and the row 2. Above the text the start is nearest, below it the end of
    // the last row.
    const long long offset = static_cast<long long>(verticalScrollBar()->value()) + point.y() - kMarginY;
    if (rows == 0 || offset < 0)
        return SPlace {};
    const auto row = static_cast<std::size_t>(offset / mRowHeight);
    if (row >= rows)
        return SPlace { rows - 1, _Length(rows - 1) };
    const SLine& line = mLines[row];
    const qreal x = horizontalScrollBar()->value() + point.x() - kMarginX;
    qreal left = 0;
    for (const SRun& run : line.runs) {
        const QFontMetricsF& metrics = run.bold ? mEmphasizedMetrics : mNormalMetrics;
        for (int i = run.start; i < run.start + run.length;) {
            // A surrogate pair is measured and stepped over as one character, so that no place
            // falls between its halves.
            const int size = line.text[i].isHighSurrogate() && i + 1 < run.start + run.length ? 2 : 1;
            const qreal width = metrics.horizontalAdvance(line.text.mid(i, size));
            if (x < left + width / 2)
                return SPlace { row, i };
            left += width;
            i += size;
        }
    }
    return SPlace { row, static_cast<int>(line.text.size()) };
}

// Before the first click, Shift with a key starts from the reader's view:
// its top row going forward, the end of its bottom row going back.
void CLogView::_StartCaretIfNone(bool forward)
{
    if (mCaretSet)
        return;
    // Callers have checked that there are rows; with none, rows - 1 would wrap round to a huge
    // number.
    const std::size_t rows = _RowCount();
    const std::size_t top = std::min(_PlaceAt(QPoint(0, 0)).row, rows - 1);
    if (forward) {
        mCursor = SPlace { top, 0 };
    } else {
        const std::size_t bottom = std::min(rows - 1, top + static_cast<std::size_t>(_VisibleRows()) - 1);
        mCursor = SPlace { bottom, _Length(bottom) };
    }
    mAnchor = mCursor;
    mCaretSet = true;
}

void CLogView::_ExtendByRows(std::ptrdiff_t rows)
{
    const std::size_t count = _RowCount();
    if (count == 0)
        return;
    // Must precede the sum below, which needs a cursor that counts.
    _StartCaretIfNone(rows > 0);
    const long long target = static_cast<long long>(mCursor.row) + rows;
    // Going past either end stops at the very start or end of the text. Home and End count on it
    // by passing the whole row count: from row 7 of 10, Home aims at -3 and End at 17.
    if (target < 0) {
        mCursor = SPlace {};
    } else if (target >= static_cast<long long>(count)) {
        mCursor = SPlace { count - 1, _Length(count - 1) };
    } else {
        mCursor.row = static_cast<std::size_t>(target);
        // A shorter row cuts the column, and the cut column is kept: from column 20 over a row of
        // 5 characters, the next long row is entered at column 5.
        mCursor.column = std::min(mCursor.column, _Length(mCursor.row));
    }
    _EnsureVisible(mCursor.row);
    viewport()->update();
}

void CLogView::_ExtendByCharacter(bool forward)
{
    const std::size_t count = _RowCount();
    if (count == 0)
        return;
    _StartCaretIfNone(forward);
    const QString& text = mLines[mCursor.row].text;
    int& column = mCursor.column;
    if (forward) {
        // Moves over a surrogate pair in one step. At the end of a row the next step goes to the
        // start of the row below, and going back from column 0 to the end of the row above, as the
        // line break counts as one character.
        if (column < text.size())
            column += column + 1 < text.size() && text[column].isHighSurrogate() ? 2 : 1;
        else if (mCursor.row + 1 < count)
            mCursor = SPlace { mCursor.row + 1, 0 };
    } else {
        if (column > 0)
            column -= column > 1 && text[column - 1].isLowSurrogate() ? 2 : 1;
        else if (mCursor.row > 0)
            mCursor = SPlace { mCursor.row - 1, _Length(mCursor.row - 1) };
    }
    _EnsureVisible(mCursor.row);
    viewport()->update();
}

// Each row before the place counts its text and one for its line break. With the lines "abc" and
// "de", row 1, column 1 is offset 4 + 1 = 5.
int CLogView::_OffsetOf(const SPlace& place) const
{
    long long offset = 0;
    for (std::size_t row = 0; row < place.row && row < mLines.size(); ++row)
        offset += mLines[row].text.size() + 1;
    return ClampToInt(offset + place.column);
}

// The reverse of _OffsetOf: for "abc" and "de", 5 exceeds the first length of 3, so 4 are taken
// off and row 1, column 1 is left. Offset 3 is the end of the first row, before its break. Below 0
// gives the start, past the text its end.
CLogView::SPlace CLogView::_PlaceOfOffset(int offset) const
{
    long long left = std::max(offset, 0);
    for (std::size_t row = 0; row < mLines.size(); ++row) {
        const int length = _Length(row);
        if (left <= length)
            return SPlace { row, static_cast<int>(left) };
        left -= length + 1;
    }
    return SPlace { mLines.size() - 1, _Length(mLines.size() - 1) };
}

int CLogView::_CharacterCount() const
{
    // A break between every two lines, none after the last: "abc" and "de" make 1 + 5 = 6.
    long long count = static_cast<long long>(mLines.size()) - 1;
    for (const SLine& line : mLines)
        count += line.text.size();
    return ClampToInt(count);
}

// ---- scrolling ----------------------------------------------------------------------------

bool CLogView::IsAtEnd() const
{
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() + kFollowSlack >= bar->maximum();
}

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
    // The search put off by RemoveFirstLines. It counts the lines at the maximum afresh, so that
    // _Widen and later removals can go on from there.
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
    // Rounded up to whole rows. With 10 rows of 16 pixels and a view of 90, the text is 164 high
    // and 74 too many; the end becomes 80.
    if (end > 0)
        end = (end + mRowHeight - 1) / mRowHeight * mRowHeight;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, ClampToInt(end));
    // A page leaves one row of the last page in sight, but moves by at least one row in a very low
    // view.
    vertical->setPageStep(std::max(mRowHeight, view.height() - mRowHeight));
    vertical->setSingleStep(mRowHeight);
    QScrollBar* horizontal = horizontalScrollBar();
    // Text narrower than the view gives a negative number, which becomes 0, and the bar goes away.
    horizontal->setRange(0, ClampToInt(static_cast<long long>(mMaxWidth) + 2 * kMarginX - view.width()));
    horizontal->setPageStep(std::max(mNormalAdvance, view.width()));
    horizontal->setSingleStep(mNormalAdvance);
}

int CLogView::_VisibleRows() const
{
    return std::max(1, viewport()->height() / mRowHeight);
}

void CLogView::_EnsureVisible(std::size_t row)
{
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by the least that shows the whole row with its margins. Row 10 of 16 pixels reaches
    // from 160 to 180; a view of 90 standing at 0 moves to 90, and one that already shows the row
    // stays.
    const long long top = static_cast<long long>(row) * mRowHeight;
    const long long bottom = top + mRowHeight + 2 * kMarginY;
    if (top < bar->value())
        bar->setValue(ClampToInt(top));
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(ClampToInt(bottom - viewport()->height()));
}

// ---- events -------------------------------------------------------------------------------

bool CLogView::event(QEvent* event)
{
    // Copy and Select All belong to the view while it has the focus, before
    // any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt send the key on as an ordinary key press, and
        // keyPressEvent then does the command.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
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
        // Glyph 0 stands for a character the font lacks. One such character sends the whole run to
        // drawText below, as does an invalid raw font.
        if (std::find(glyphs.begin(), glyphs.end(), 0u) == glyphs.end()) {
            const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
            QList<QPointF> positions;
            positions.reserve(advances.size());
            qreal x = 0;
            for (const QPointF& advance : advances) {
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

// Draws the runs of a line from x, in their colours or all in pen; gives
// the line's width. Runs past the area's right edge are left out.
qreal CLogView::_DrawLine(
    QPainter& painter, const SLine& line, qreal x, int y, const QRect& area, const QColor* pen)
{
    const qreal start = x;
    for (const SRun& run : line.runs) {
        // Leaving runs out makes the returned width too small; paintEvent tells this by the width
        // reaching past the area.
        if (x > area.right())
            break;
        painter.setPen(pen ? *pen : QColor(run.color));
        x += _DrawRun(painter, line.text.mid(run.start, run.length), run.bold, QPointF(x, y + mAscent));
    }
    return x - start;
}

void CLogView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    // The viewport is marked as opaque, so Qt clears nothing beforehand and whatever this leaves
    // out would show old pixels.
    painter.fillRect(area, palette().brush(QPalette::Base));
    const int top = verticalScrollBar()->value();
    const qreal start = kMarginX - horizontalScrollBar()->value();
    const std::size_t rows = _RowCount();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor selectedText = palette().color(group, QPalette::HighlightedText);
    const bool selection = HasSelection();
    const SPlace selStart = _Start();
    const SPlace selEnd = _End();
    const long long firstOffset = static_cast<long long>(top) + area.top() - kMarginY;
    // Starts at the row under the area's top edge, and the loop stops below its bottom, so the
    // cost follows the area and not the log's length.
    std::size_t row = firstOffset > 0 ? static_cast<std::size_t>(firstOffset / mRowHeight) : 0;
    bool grew = false;
    for (; row < rows; ++row) {
        const long long y = kMarginY + static_cast<long long>(row) * mRowHeight - top;
        if (y > area.bottom())
            break;
        const int rowY = static_cast<int>(y);
        SLine& line = mLines[row];
        // The selected stretch of this row: from its start column (the row's
        // left edge when the selection takes the row from its start) to its
        // end column (the right edge when it goes on past the row).
        QRect selected;
        // A selection that ends at column 0 of a row takes the break before it but nothing of the
        // row, so that row shows no highlight.
        if (selection && row >= selStart.row && row <= selEnd.row
            && !(row == selEnd.row && selEnd.column == 0)) {
            const int from = row == selStart.row && selStart.column > 0
                ? static_cast<int>(std::floor(start + _XOf(selStart)))
                : 0;
            const int to
                = row == selEnd.row ? static_cast<int>(std::ceil(start + _XOf(selEnd))) : viewport()->width();
            selected = QRect(from, rowY, std::max(0, to - from), mRowHeight);
        }
        qreal width;
        if (selected.isEmpty()) {
            width = _DrawLine(painter, line, start, rowY, area, nullptr);
        } else {
            painter.fillRect(selected, palette().brush(group, QPalette::Highlight));
            painter.save();
            // A partly selected row is drawn twice through clips that don't overlap: its own
            // colours outside the selection, one colour inside. A glyph that crosses the
            // selection's edge is so cut cleanly between the two.
            painter.setClipRegion(QRegion(area) - QRegion(selected));
            width = _DrawLine(painter, line, start, rowY, area, nullptr);
            painter.setClipRect(selected & area);
            _DrawLine(painter, line, start, rowY, area, &selectedText);
            painter.restore();
        }
        const int measured = static_cast<int>(std::ceil(width));
        // A line counts as measured when it ended inside the area; one that went past it may have
        // had runs left out. The stored width grows here and does not shrink.
        if (measured > line.width && start + width <= area.right()) {
            // Compared before _Widen, which raises mMaxWidth to the same width.
            grew = grew || measured > mMaxWidth;
            _Widen(line, measured);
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
    // Asked before the range changes: a new height moves the maximum, and a reader who followed
    // the end would seem to have left it.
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
    // The arrow, page, Home and End keys scroll the view, and with Shift they move the selection's
    // cursor instead.
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    const auto all = static_cast<std::ptrdiff_t>(_RowCount());
    switch (event->key()) {
    case Qt::Key_Up:
        extend ? _ExtendByRows(-1) : vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        extend ? _ExtendByRows(1) : vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        extend ? _ExtendByRows(-_VisibleRows()) : vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        extend ? _ExtendByRows(_VisibleRows()) : vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        extend ? _ExtendByRows(-all) : vertical->setValue(0);
        break;
    case Qt::Key_End:
        extend ? _ExtendByRows(all) : ScrollToEnd();
        break;
    case Qt::Key_Left:
        extend ? _ExtendByCharacter(false) : horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        extend ? _ExtendByCharacter(true) : horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Escape:
        // With nothing to clear, Escape is passed on, so that a parent widget can use it.
        if (!HasSelection()) {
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
    if (event->button() != Qt::LeftButton)
        return;
    const SPlace place = _PlaceAt(event->position().toPoint());
    // Shift keeps the old anchor and so extends the selection to the click. Without Shift, or
    // before a first caret, both ends meet at the click and nothing is selected.
    if (!(event->modifiers() & Qt::ShiftModifier) || !mCaretSet)
        mAnchor = place;
    mCursor = place;
    mCaretSet = true;
    viewport()->update();
}

void CLogView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !mCaretSet)
        return;
    QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls that way.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Done after the scrolling, so that the place is looked up on the first or last row now in
    // view. The inner maximum keeps the limits in order for a viewport without height.
    point.setY(std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1)));
    mCursor = _PlaceAt(point);
    viewport()->update();
}

// A double click takes the whole line.
void CLogView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || _RowCount() == 0)
        return;
    const std::size_t row = _PlaceAt(event->position().toPoint()).row;
    // Anchor and cursor are set to the line's two ends, so dragging on extends from the line's
    // start.
    SelectLines(row, row);
}

void CLogView::contextMenuEvent(QContextMenuEvent* event)
{
    // Shown without a nested loop, a child that deletes itself once closed:
    // a lost connection can take the window while the menu is open.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(tr("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    // Settled when the menu opens. Lines may go while it is open, and Copy asks again for a
    // selection before it touches the clipboard.
    copy->setEnabled(HasSelection());
    connect(copy, &QAction::triggered, this, &CLogView::Copy);
    QAction* all = menu->addAction(tr("Select All"));
    all->setShortcut(QKeySequence::SelectAll);
    connect(all, &QAction::triggered, this, &CLogView::SelectAll);
    menu->popup(event->globalPos());
}
