/*
 * Converts cached images to QImage and draws them through a QPainter owned by the caller. Clip and
 * opacity live in the painter, so SaveState and RestoreState must be paired around changes to
 * them.
 */
#include "ui/kit/ImageDrawing.h"

#include <QPainter>

QImage ToQImage(const CImage& image)
{
    if (image.IsEmpty())
        return QImage();
    const int width = static_cast<int>(image.GetWidth());
    const int height = static_cast<int>(image.GetHeight());
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    const std::uint8_t* pixel = image.GetPixels();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        // Source bytes run alpha, red, green, blue, with no padding between rows. Bytes 128, 64,
        // 0, 0 become 0x80400000, still premultiplied.
        for (int x = 0; x < width; ++x, pixel += 4)
            line[x] = qRgba(pixel[1], pixel[2], pixel[3], pixel[0]);
    }
    return result;
}

CQtImageDrawContext::CQtImageDrawContext(QPainter& painter, double flipHeight)
    : mPainter(painter)
    , mFlipHeight(flipHeight)
{
}

void CQtImageDrawContext::SaveState()
{
    mPainter.save();
}

void CQtImageDrawContext::RestoreState()
{
    mPainter.restore();
}

void CQtImageDrawContext::ClipToRect(const SImageRect& rect)
{
    // With a flip height of 100, a rect at y 10 and 20 high starts at 70. Clips only narrow until
    // RestoreState.
    mPainter.setClipRect(
        QRectF(rect.x, _Top(rect.y, rect.height), rect.width, rect.height), Qt::IntersectClip);
}

void CQtImageDrawContext::SetAlpha(double alpha)
{
    // Replaces the current opacity rather than multiplying it.
    mPainter.setOpacity(alpha);
}

void CQtImageDrawContext::DrawImage(const CImage& image, double x, double y)
{
    mPainter.drawImage(QPointF(x, _Top(y, static_cast<double>(image.GetHeight()))), ToQImage(image));
}
