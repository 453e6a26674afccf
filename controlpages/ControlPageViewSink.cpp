/*
 * Holds one process-wide sink pointer, null until set; setting it returns the previous pointer so
 * that a caller can restore it.
 */
#include "controlpages/ControlPageViewSink.h"

#include <utility>

namespace {
IControlPageViewSink* gControlPageViewSink = nullptr;
} // namespace

IControlPageViewSink::~IControlPageViewSink() = default;

IControlPageViewSink* SetControlPageViewSink(IControlPageViewSink* sink)
{
    return std::exchange(gControlPageViewSink, sink);
}

IControlPageViewSink* GetControlPageViewSink()
{
    return gControlPageViewSink;
}
