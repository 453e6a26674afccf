#pragma once

// Qt draws a header's sort arrow pointing down for an ascending order and up
// for a descending one; our tables point it as the rows run, the way the
// windows of the system we follow do: up for ascending (the smallest on top),
// down for descending.

class QHeaderView;

// The header's sort arrow points as its rows run. The header owns what this
// installs.
void PointSortArrowsAsTheRowsRun(QHeaderView* header);
