#include "ui/kit/WindowRegistry.h"

#include "foundation/CCError.h"
#include "ui/kit/WindowController.h"

#include <QPointer>

#include <cstdint>
#include <map>
#include <vector>

namespace {

struct SRegistry
{
    std::map<CCString, CWindowController*> entries; // byte order of the keys
    std::uint64_t unnamedCount = 0;
};

SRegistry& _Registry()
{
    static SRegistry registry;
    return registry;
}

void _CheckNames(const CCString& windowName, const CCString& windowKey)
{
    if (windowName.IsEmpty() || windowKey.IsEmpty())
        ThrowError(CCString(kUnexpectedNullError), CCString("windowName or windowKey are null string"));
}

void _CheckController(const CWindowController* controller)
{
    if (!controller)
        ThrowError(CCString(kUnexpectedNullError), CCString("winController is nil"));
}

} // namespace

void RegisterWindowController(
    const CCString& windowName, const CCString& windowKey, CWindowController* controller)
{
    _CheckNames(windowName, windowKey);
    _CheckController(controller);
    const CCString key = windowName + windowKey;
    if (!_Registry().entries.emplace(key, controller).second)
        ThrowError(CCString(kLowLevelBadParameterError),
            CCString("window controller already exists (should have called FindAndShowWindow)"));
}

CCString RegisterUnnamedWindowController(CWindowController* controller)
{
    const CCString key(std::to_string(_Registry().unnamedCount++));
    RegisterWindowController(CCString(kUnnamedWindowName), key, controller);
    return key;
}

void UnregisterWindowController(CWindowController* controller)
{
    _CheckController(controller);
    auto& entries = _Registry().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second == controller) {
            entries.erase(it);
            return;
        }
    }
}

CWindowController* FindWindowController(const CCString& windowName, const CCString& windowKey)
{
    _CheckNames(windowName, windowKey);
    auto& entries = _Registry().entries;
    auto it = entries.find(windowName + windowKey);
    return it == entries.end() ? nullptr : it->second;
}

CWindowController* FindAndShowWindow(const CCString& windowName, const CCString& windowKey)
{
    CWindowController* controller = FindWindowController(windowName, windowKey);
    if (!controller)
        return nullptr;
    if (!controller->window())
        ThrowError(CCString(kUnexpectedNullError), CCString("nil window returned from controller"));
    controller->showWindow();
    return controller;
}

void SendCancelToAll()
{
    // A copy, so controllers may unregister (or go) while it is walked.
    std::vector<QPointer<CWindowController>> controllers;
    for (const auto& [key, controller] : _Registry().entries)
        controllers.emplace_back(controller);
    for (const QPointer<CWindowController>& controller : controllers) {
        if (!controller)
            continue;
        try {
            if (auto* cancel = dynamic_cast<ICancelHit*>(controller.data()))
                cancel->cancelHit();
            else if (auto* ok = dynamic_cast<IOkHit*>(controller.data()))
                ok->okHit();
        } catch (...) {
            LogCurrentException(CCString("SendCancelToAll"));
        }
    }
}

bool AnyUnsavedEdits()
{
    for (const auto& [key, controller] : _Registry().entries) {
        try {
            if (controller && !controller->IsReleased() && controller->HasUnsavedEdits())
                return true;
        } catch (...) {
            LogCurrentException(CCString("AnyUnsavedEdits"));
        }
    }
    return false;
}

std::size_t RegisteredWindowCount()
{
    return _Registry().entries.size();
}
