/*
 * Does the page canvas' rectangle arithmetic on plain values and keeps no state. Stored positions
 * and sizes are clamped before they are added, which bounds the sums, and a rectangle without
 * width or height counts as empty. OffsetSelectionBounds moves two rectangles together and then
 * snaps both by one shared correction.
 */
#include "ui/pages/PageGeometry.h"

#include "controlpages/PageElem.h"

#include <algorithm>
#include <cstdlib>

std::int64_t ClampPageCoord(std::int64_t value)
{
    return std::clamp<std::int64_t>(value, -kPageCoordLimit, kPageCoordLimit);
}

std::int64_t ClampPageLength(std::int64_t value)
{
    return std::clamp<std::int64_t>(value, 0, kPageCoordLimit);
}

CCRect PageElemRect(const CPageElem& elem)
{
    const CCPoint position = elem.GetPosition();
    const CCPoint size = elem.GetSize();
    const std::int64_t left = ClampPageCoord(position.x);
    const std::int64_t top = ClampPageCoord(position.y);
    // Start and length are clamped apart, so a far edge can reach twice the limit: position 40000
    // with size 50000 gives 30000 to 60000.
    return CCRect { left, top, left + ClampPageLength(size.x), top + ClampPageLength(size.y) };
}

CCRect PageCaptionRect(const CPageElem& elem, const CCRect& elemRect)
{
    if (elem.GetCaptionName().IsEmpty())
        return CCRect::Empty();
    const CCRect caption = elem.GetCaptionRect(elemRect, false);
    if (IsEmptyRect(caption))
        return CCRect::Empty();
    const auto limit = [](std::int64_t v) { return std::clamp<std::int64_t>(v, -2 * kPageCoordLimit, 2 * kPageCoordLimit); };
    return CCRect { limit(caption.left), limit(caption.top), limit(caption.right), limit(caption.bottom) };
}

bool IsEmptyRect(const CCRect& rect)
{
    return rect.left >= rect.right || rect.top >= rect.bottom;
}

CCRect UnionRect(const CCRect& a, const CCRect& b)
{
    // An empty rectangle must stay out of the min and max below, or its corner would stretch the
    // union.
    if (IsEmptyRect(a))
        return b;
    if (IsEmptyRect(b))
        return a;
    return CCRect { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
        std::max(a.bottom, b.bottom) };
}

CCRect GrowRect(const CCRect& rect, std::int64_t dx, std::int64_t dy)
{
    return CCRect { rect.left - dx, rect.top - dy, rect.right + dx, rect.bottom + dy };
}

CCRect OffsetRect(const CCRect& rect, std::int64_t dx, std::int64_t dy)
{
    return CCRect { rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy };
}

namespace {

// (v - o) mod g in 0 ... g-1, then into (-g/2, g/2].
std::int64_t Remainder(std::int64_t v, std::int64_t o, std::int64_t g)
{
    // The % operator keeps the dividend's sign, hence the step up for negatives: with g = 20 an
    // offset of -3 gives 17 and then -3, and 33 gives 13 and then -7.
    std::int64_t r = (v - o) % g;
    if (r < 0)
        r += g;
    if (r > g / 2)
        r -= g;
    return r;
}

constexpr std::int64_t kSnapDistance = 5;

} // namespace

SSnapResult OffsetSelectionBounds(CCRect& a, CCRect& q, std::int64_t dx, std::int64_t dy, std::int64_t originX,
    std::int64_t originY, std::int64_t grid, bool snap)
{
    // In these rectangles "top" is the lower y and "bottom" the higher (y grows upwards).
    a = OffsetRect(a, dx, dy);
    q = OffsetRect(q, dx, dy);
    // Leaving here for a grid of 0 also keeps Remainder from dividing by zero.
    if (!snap || grid <= 0)
        return SSnapResult { dx, dy };
    const std::int64_t rL = Remainder(a.left, originX, grid);
    // The right edge is exclusive, so right - 1 is what lands on a line. With grid 20 and origin
    // 0, left 47 and right 98 give 7 and -3; -3 is nearer, so both rectangles move 3 further right
    // and dx grows by 3.
    const std::int64_t rR = Remainder(a.right - 1, originX, grid);
    const std::int64_t rx = std::llabs(rL) < std::llabs(rR) ? rL : rR;
    if (std::llabs(rx) <= kSnapDistance) {
        a = OffsetRect(a, -rx, 0);
        q = OffsetRect(q, -rx, 0);
        dx -= rx;
    }
    const std::int64_t rB = Remainder(a.top, originY, grid);
    const std::int64_t rT = Remainder(a.bottom - 1, originY, grid);
    const std::int64_t ry = std::llabs(rB) < std::llabs(rT) ? rB : rT;
    if (std::llabs(ry) <= kSnapDistance) {
        a = OffsetRect(a, 0, -ry);
        q = OffsetRect(q, 0, -ry);
        dy -= ry;
    }
    return SSnapResult { dx, dy };
}
