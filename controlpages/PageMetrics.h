#pragma once

// What the page element model needs to know of fonts and images to size an
// element: the size of a text in a font, and the natural size of a server
// control image. Both come from the drawing side (fonts, the image cache), so
// the model only declares them; the application registers its provider at
// start-up and tests register a fake. Main thread only.

#include "controlpages/PageTypes.h"
#include "foundation/CCString.h"

#include <cstdint>

class IPageMetrics
{
public:
    virtual ~IPageMetrics();

    // The text's rounded width and its ascender-to-descender height in the
    // font at the point size. A wrap width of -1 means no wrapping. Failures
    // throw CCError.
    virtual CCPoint CalcTextSize(
        const CCString& text, const CCString& fontName, std::int64_t wrapWidth, std::int32_t pointSize)
        = 0;
    // The size in points of the server's control image (folder "controls",
    // the subfolder, the file name; the plain variant). An image that cannot
    // be had throws CCError.
    virtual CCPoint GetControlImageSize(const CCString& subfolder, const CCString& fileName) = 0;
};

// Replaces the provider and returns the previous one; null unregisters.
IPageMetrics* SetPageMetrics(IPageMetrics* metrics);
IPageMetrics* GetPageMetrics();
// The registered provider; none: "UnexpectedNullError" "no page metrics".
IPageMetrics& RequirePageMetrics();

// Scoped registration, for tests.
class StPageMetricsOverride
{
public:
    explicit StPageMetricsOverride(IPageMetrics* metrics)
        : mPrevious(SetPageMetrics(metrics))
    {
    }
    ~StPageMetricsOverride() { SetPageMetrics(mPrevious); }
    StPageMetricsOverride(const StPageMetricsOverride&) = delete;
    StPageMetricsOverride& operator=(const StPageMetricsOverride&) = delete;

private:
    IPageMetrics* mPrevious;
};
