#include "client/PluginStatusSink.h"

namespace {
IPluginStatusSink* gSink = nullptr;
}

IPluginStatusSink::~IPluginStatusSink() = default;

IPluginStatusSink* SetPluginStatusSink(IPluginStatusSink* sink)
{
    IPluginStatusSink* previous = gSink;
    gSink = sink;
    return previous;
}

IPluginStatusSink* GetPluginStatusSink()
{
    return gSink;
}
