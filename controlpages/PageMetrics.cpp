/*
 * Holds one program-wide provider pointer, which it never deletes.
 */
#include "controlpages/PageMetrics.h"

#include "foundation/CCError.h"

#include <utility>

namespace {
IPageMetrics* gPageMetrics = nullptr;
} // namespace

IPageMetrics::~IPageMetrics() = default;

IPageMetrics* SetPageMetrics(IPageMetrics* metrics)
{
    // Callers can put the returned pointer back later, so nested overrides must end in reverse
    // order.
    return std::exchange(gPageMetrics, metrics);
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
