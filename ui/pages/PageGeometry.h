#pragma once

// The page canvas' arithmetic, without widgets: element rectangles clamped to
// what a page can hold, rectangle unions, and the snapping of a moved
// selection to the grid.
//
// Page rectangles are (left, top, right, bottom) with y growing downwards.

#include "controlpages/PageTypes.h"

#include <cstdint>

class CPageElem;

// Positions and sizes from a page's XML may be anything; the canvas draws and
// hit-tests them within these limits.
inline constexpr std::int64_t kPageCoordLimit = 30000;

std::int64_t ClampPageCoord(std::int64_t value);
std::int64_t ClampPageLength(std::int64_t value);

// The element's rectangle: its position and size, clamped.
CCRect PageElemRect(const CPageElem& elem);
// Its caption's rectangle beside it (page orientation), clamped; empty
// without a caption.
CCRect PageCaptionRect(const CPageElem& elem, const CCRect& elemRect);

bool IsEmptyRect(const CCRect& rect);
// Either one when the other is empty.
CCRect UnionRect(const CCRect& a, const CCRect& b);
CCRect GrowRect(const CCRect& rect, std::int64_t dx, std::int64_t dy);
CCRect OffsetRect(const CCRect& rect, std::int64_t dx, std::int64_t dy);

// Moves A (the selection's snap bounds) and Q (its redraw bounds) by (dx, dy)
// and, when snapping, pulls the nearer vertical edge of A (the right one on a
// tie) and likewise the nearer horizontal edge (the top one on a tie) onto the
// grid whose lines lie every grid units from the origin, when it is within 5
// units of a line. Answers the displacement used. Coordinates here grow
// upwards (y of the page's bottom edge below its top's).
struct SSnapResult
{
    std::int64_t dx = 0;
    std::int64_t dy = 0;
};
SSnapResult OffsetSelectionBounds(CCRect& snapBoundsUp, CCRect& redrawBoundsUp, std::int64_t dx, std::int64_t dy,
    std::int64_t originX, std::int64_t originY, std::int64_t grid, bool snap);
