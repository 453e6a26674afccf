#include "database/ViewSinks.h"

namespace {
IDataTreeSink* gDataTreeSink = nullptr;
} // namespace

IDataTreeSink::~IDataTreeSink() = default;

IDataTreeSink* SetDataTreeSink(IDataTreeSink* sink)
{
    IDataTreeSink* previous = gDataTreeSink;
    gDataTreeSink = sink;
    return previous;
}

IDataTreeSink* GetDataTreeSink()
{
    return gDataTreeSink;
}
