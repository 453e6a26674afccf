#include "client/PluginStatusSink.h"

#include <utility>

namespace {
IPluginStatusSink* gSink = nullptr;
}

IPluginStatusSink::~IPluginStatusSink() = default;

IPluginStatusSink* SetPluginStatusSink(IPluginStatusSink* sink)
{
    return std::exchange(gSink, sink);
}

IPluginStatusSink* GetPluginStatusSink()
{
    return gSink;
}
