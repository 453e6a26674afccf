/*
 * Turns the tracker's element positions, given as fractions of the strip's width, into pixel
 * blocks and paints them row by row. A change of the application's animation count calls
 * setDoubleValue, which copies the tracker's state through CopyState and SetState and queues a
 * repaint. paintEvent works from that copy and does not ask the tracker again. Geometry, dimming
 * and colours are static functions that use no widget state.
 */
#include "ui/shell/TrafficIndicator.h"

#include "client/AppCore.h"
#include "client/ProgressTracker.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "ui/browser/MyNSApplication.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBackgroundGrey[QueueProgressView::kHeight]
    = { 0.45, 0.89, 0.91, 0.87, 0.86, 0.90, 0.94, 0.96, 0.98, 0.87, 0.45 };
// The last entry, the top row, repeats the background's grey, so the top edge line runs on
// unbroken across a block.
constexpr double kOutgoingRows[QueueProgressView::kHeight][3] = {
    { 0.196, 0.733, 0.463 },
    { 0.486, 0.859, 0.671 },
    { 0.549, 0.89, 0.718 },
    { 0.463, 0.882, 0.671 },
    { 0.286, 0.871, 0.576 },
    { 0.227, 0.898, 0.557 },
    { 0.302, 0.965, 0.631 },
    { 0.365, 1.0, 0.678 },
    { 0.427, 1.0, 0.71 },
    { 0.455, 1.0, 0.726 },
    { 0.45, 0.45, 0.45 },
};
constexpr double kIncomingRows[QueueProgressView::kHeight][3] = {
    { 0.373, 0.196, 0.733 },
    { 0.608, 0.486, 0.859 },
    { 0.663, 0.549, 0.89 },
    { 0.6, 0.463, 0.882 },
    { 0.478, 0.286, 0.871 },
    { 0.447, 0.227, 0.898 },
    { 0.522, 0.302, 0.965 },
    { 0.573, 0.365, 1.0 },
    { 0.616, 0.428, 1.0 },
    { 0.635, 0.455, 1.0 },
    { 0.45, 0.45, 0.45 },
};

// Scales each channel toward black: at fraction 0.2 a channel of 0.9 becomes 0.72.
QColor Dimmed(const QColor& color, double fraction)
{
    return QColor::fromRgbF(static_cast<float>(color.redF() * (1 - fraction)),
        static_cast<float>(color.greenF() * (1 - fraction)), static_cast<float>(color.blueF() * (1 - fraction)));
}

} // namespace

QueueProgressView::QueueProgressView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("queueProgressView"));
    setAccessibleName(QStringLiteral("Interface traffic"));
    // Qt no longer erases the widget before painting, so paintEvent must fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(kHeight);
    setMinimumWidth(30);
    if (gTheApp)
        mWatch = gTheApp->Observe(std::string(MyNSApplication::kProgressAnimCount),
            [this](const std::string&) { setDoubleValue(gTheApp ? gTheApp->progressAnimCount() : 0); });
}

QColor QueueProgressView::RowColor(EFill type, int row)
{
    // A row outside the tables takes the nearest edge row instead of reading past the array.
    row = std::clamp(row, 0, kHeight - 1);
    switch (type) {
    case kOutgoing:
        return QColor::fromRgbF(static_cast<float>(kOutgoingRows[row][0]), static_cast<float>(kOutgoingRows[row][1]),
            static_cast<float>(kOutgoingRows[row][2]));
    case kIncoming:
        return QColor::fromRgbF(static_cast<float>(kIncomingRows[row][0]), static_cast<float>(kIncomingRows[row][1]),
            static_cast<float>(kIncomingRows[row][2]));
    default: {
        const auto grey = static_cast<float>(kBackgroundGrey[row]);
        return QColor::fromRgbF(grey, grey, grey);
    }
    }
}

double QueueProgressView::DimFraction(float dimFlashRatio)
{
    if (dimFlashRatio <= 0)
        return 0;
    // A triangle over ratios 0 to 1: 0.25 gives (1 - 0.5) * 0.2 = 0.1, 0.5 gives the peak of 0.2,
    // and 1 is back at 0.
    return (1 - 2 * std::fabs(0.5 - dimFlashRatio)) * 0.2;
}

std::vector<QueueProgressView::SBlock> QueueProgressView::Blocks(
    int left, int width, const std::vector<float>& outPositions, const std::vector<float>& inPositions)
{
    std::vector<SBlock> blocks;
    if (outPositions.size() > kMaxElems || inPositions.size() > kMaxElems) {
        LogError(CCString("CProgressControl::DrawSelf() too many elems"));
        return blocks;
    }
    const double w = width;
    const double elem = w / kMaxElems;
    const int right = left + width;
    // Clips a block to the strip and drops it when nothing is left. In a strip 150 wide from 0, an
    // element is 10 wide, so one at position 0 spans -5 to 5 and is kept as 0 to 5.
    const auto add = [&](double from, double to, EFill type) {
        const int l = std::max(left, static_cast<int>(from));
        const int r = std::min(right, static_cast<int>(to));
        if (r > l)
            blocks.push_back({ l, r, type });
    };
    // Outgoing elements waiting in the middle form one block.
    const auto parked = std::count(outPositions.begin(), outPositions.end(), 0.5f);
    if (parked > 0) {
        // The block is centred: three parked elements in a strip 150 wide from 0 start at 75 - 15
        // = 60 and end at 90.
        const int from = static_cast<int>(w * 0.5 + left - static_cast<double>(parked) * elem * 0.5);
        add(from, static_cast<int>(from + static_cast<double>(parked) * elem), kOutgoing);
    }
    const auto single = [&](float position, EFill type) {
        const int from = static_cast<int>(position * w + left - elem * 0.5);
        add(from, static_cast<int>(from + elem), type);
    };
    // Skips what the parked block already covers. The exact comparison works because 0.5 has an
    // exact float form, and it is the same test the count used.
    for (float position : outPositions)
        if (position != 0.5f)
            single(position, kOutgoing);
    // Incoming blocks come last, so they are painted over outgoing ones where the two overlap.
    for (float position : inPositions)
        single(position, kIncoming);
    return blocks;
}

void QueueProgressView::CopyState(const CProgressTracker* tracker)
{
    if (!tracker) {
        SetState({}, {}, 0);
        return;
    }
    // The arrays start uninitialised, so just the counted entries are copied below; a negative
    // count becomes 0.
    float in[kMaxElems];
    float out[kMaxElems];
    const long inCount = std::clamp(tracker->GetInElemPositions(in), 0L, static_cast<long>(kMaxElems));
    const long outCount = std::clamp(tracker->GetOutElemPositions(out), 0L, static_cast<long>(kMaxElems));
    SetState(std::vector<float>(out, out + outCount), std::vector<float>(in, in + inCount), tracker->GetDimFlashLevel());
}

void QueueProgressView::SetState(std::vector<float> outPositions, std::vector<float> inPositions, float dimFlashRatio)
{
    mOut = std::move(outPositions);
    mIn = std::move(inPositions);
    mDimFlashRatio = dimFlashRatio;
    update();
}

void QueueProgressView::setDoubleValue(double)
{
    try {
        CopyState(CAppCore::IsAppEnabled() ? &CDatabaseClient::GetCurrent()->GetProgressTracker() : nullptr);
    } catch (...) {
        LogCurrentException(CCString("setDoubleValue"));
    }
}

void QueueProgressView::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        const QRect bounds = rect();
        const double dim = DimFraction(mDimFlashRatio);
        // Row 0 is the bottom row.
        const auto fill = [&](int from, int to, EFill type) {
            for (int row = 0; row < kHeight; ++row)
                painter.fillRect(QRect(from, bounds.bottom() - row, to - from, 1), Dimmed(RowColor(type, row), dim));
        };
        fill(bounds.left(), bounds.left() + bounds.width(), kBackground);
        // The frame keeps the undimmed grey even during a flash, and the blocks filled afterwards
        // cover it where they cross it.
        painter.setPen(RowColor(kBackground, 0));
        painter.drawRect(bounds.adjusted(0, 0, -1, -1));
        for (const SBlock& block : Blocks(bounds.left(), bounds.width(), mOut, mIn))
            fill(block.left, block.right, block.type);
    } catch (...) {
        LogCurrentException(CCString("drawRect"));
    }
}
