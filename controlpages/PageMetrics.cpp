#include "controlpages/PageMetrics.h"

#include "foundation/CCError.h"

namespace {
IPageMetrics* gPageMetrics = nullptr;
} // namespace

IPageMetrics::~IPageMetrics() = default;

IPageMetrics* SetPageMetrics(IPageMetrics* metrics)
{
    IPageMetrics* previous = gPageMetrics;
    gPageMetrics = metrics;
    return previous;
}

IPageMetrics* GetPageMetrics()
{
    return gPageMetrics;
}

IPageMetrics& RequirePageMetrics()
{
    if (!gPageMetrics)
        ThrowError(kUnexpectedNullError, "no page metrics");
    return *gPageMetrics;
}
