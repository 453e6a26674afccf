#pragma once

// Images of the image cache (client/Image.h) drawn with a QPainter: a QImage
// made from the alpha-first, premultiplied bytes, and a drawing context over
// the painter for CImage and CImageMgr::DrawResourceImage.

#include "client/Image.h"

#include <QImage>

class QPainter;

// A copy of the pixels; null for an empty image.
QImage ToQImage(const CImage& image);

class CQtImageDrawContext : public IImageDrawContext
{
public:
    // With flipHeight above 0 the coordinates given are bottom-up in a view
    // of that height (how the artwork's drawing reckons), else top-down.
    explicit CQtImageDrawContext(QPainter& painter, double flipHeight = 0);

    void SaveState() override;
    void RestoreState() override;
    void ClipToRect(const SImageRect& rect) override;
    void SetAlpha(double alpha) override;
    void DrawImage(const CImage& image, double x, double y) override;

private:
    double _Top(double y, double height) const { return mFlipHeight > 0 ? mFlipHeight - y - height : y; }

    QPainter& mPainter;
    const double mFlipHeight;
};
