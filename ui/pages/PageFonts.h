#pragma once

// Fonts and text of control pages on this machine. The pages name their
// fonts by family ("Arial" ... "Comic Sans MS"); a family this machine lacks
// is drawn and measured in the default family instead, and logged once per
// family (not at every draw). Sizes are in page units: a page's point is one
// pixel of the page, whatever the screen's resolution.
//
// CQtPageMetrics is the application's IPageMetrics: text sizes with these
// fonts (wrapped at a width when asked) and control image sizes from the
// image cache. Main thread only.

#include "controlpages/PageMetrics.h"
#include "foundation/CCString.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <memory>

class QPainter;
class QRect;
class QColor;

// The font of the family at the size (5 ... 150); an empty family is Arial.
QFont PageFont(const CCString& family, std::int32_t pointSize);
// Families logged as missing so far (for tests).
int MissingPageFontFamilyCount();

// The text's size: the widest line's rounded advance and the lines' height;
// with a wrap width above 0 the text breaks at word boundaries to fit it.
CCPoint MeasurePageText(const QString& text, const QFont& font, std::int64_t wrapWidth);

// Draws the text in the rectangle: aligned horizontally, from the top;
// wrapped at the rectangle's width, or cut with an ellipsis, or neither.
enum class EPageTextFlow { kOneLine, kWrap, kTruncate };
void DrawPageText(QPainter& painter, const QString& text, const QRect& rect, Qt::Alignment alignment,
    const QFont& font, const QColor& color, EPageTextFlow flow);

class CQtPageMetrics : public IPageMetrics
{
public:
    CCPoint CalcTextSize(
        const CCString& text, const CCString& fontName, std::int64_t wrapWidth, std::int32_t pointSize) override;
    CCPoint GetControlImageSize(const CCString& subfolder, const CCString& fileName) override;
};

// Registers CQtPageMetrics for the lifetime of the answer (the previous
// provider comes back afterwards).
std::unique_ptr<StPageMetricsOverride> InstallPageMetrics();
