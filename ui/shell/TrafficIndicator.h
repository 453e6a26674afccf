#pragma once

// The interface traffic strip: an 11-point-high band that draws the progress
// tracker's moving elements (green going out, purple coming in) over grey
// background rows, darkened during the tracker's dim flash. The view only
// draws the state it copied at its last refresh (setDoubleValue, sent on
// every tick of the tracker; a strip made while the application object
// exists follows its "progressAnimCount").

#include "foundation/Observable.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <vector>

class CProgressTracker;

class QueueProgressView : public QWidget
{
public:
    static constexpr int kHeight = 11;
    static constexpr int kMaxElems = 15;
    enum EFill {
        kBackground = 1,
        kOutgoing = 2,
        kIncoming = 3,
    };

    // One block of element colour, from x left to x right.
    struct SBlock
    {
        int left;
        int right;
        EFill type;
        bool operator==(const SBlock& other) const
        {
            return left == other.left && right == other.right && type == other.type;
        }
    };

    explicit QueueProgressView(QWidget* parent = nullptr);

    // The refresh: the value is ignored; the tracker's state is copied (none
    // without a synchronised client) and the strip redrawn.
    void setDoubleValue(double value);
    double doubleValue() const { return 0.0; }
    // Copies the state of this tracker (null: none).
    void CopyState(const CProgressTracker* tracker);
    void SetState(std::vector<float> outPositions, std::vector<float> inPositions, float dimFlashRatio);
    const std::vector<float>& outPositions() const { return mOut; }

    // The blocks of a strip from x left, width wide; none when either list
    // holds more than 15 (logged) or both are empty.
    static std::vector<SBlock> Blocks(
        int left, int width, const std::vector<float>& outPositions, const std::vector<float>& inPositions);
    // How much the strip darkens at a flash level: up to 0.2 mid-flash.
    static double DimFraction(float dimFlashRatio);
    // The colour of a row (0 to 10) of a fill type, undimmed.
    static QColor RowColor(EFill type, int row);

    QSize sizeHint() const override { return QSize(150, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CObservation mWatch;
    std::vector<float> mOut;
    std::vector<float> mIn;
    float mDimFlashRatio = 0;
};
