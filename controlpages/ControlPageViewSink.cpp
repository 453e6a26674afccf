#include "controlpages/ControlPageViewSink.h"

namespace {
IControlPageViewSink* gControlPageViewSink = nullptr;
} // namespace

IControlPageViewSink::~IControlPageViewSink() = default;

IControlPageViewSink* SetControlPageViewSink(IControlPageViewSink* sink)
{
    IControlPageViewSink* previous = gControlPageViewSink;
    gControlPageViewSink = sink;
    return previous;
}

IControlPageViewSink* GetControlPageViewSink()
{
    return gControlPageViewSink;
}
