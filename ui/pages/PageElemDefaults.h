#pragma once

// What a new page element starts from. Each control type keeps the look of
// the element of that type the user inspected last in the client
// preferences ("DefaultDeviceControl...", "DefaultVariableControl...",
// "DefaultStaticControl...", "DefaultRefreshingImage..."), and a device
// element's server action starts as the usual action for its kind of device.
//
// The devices, variables and pages the page editor offers are copies taken
// when it opens, sorted by name; "the first device" is the first of these.
//
// Main thread only.

#include "foundation/CCString.h"

#include <cstdint>
#include <vector>

class CActionWrapper;
class CPageElem;

// One device, variable or control page as the editor's pickers offer it.
struct SPagePickerItem
{
    std::uint64_t id = 0;
    CCString name;
    CCString controlViewIdentifier; // devices: "basic", "sprinkler", "hvac" ...
    CCString pluginId; // devices
    bool supportsKeyedState = false; // devices
};

struct SPagePickers
{
    std::vector<SPagePickerItem> devices;
    std::vector<SPagePickerItem> variables;
    std::vector<SPagePickerItem> pages;

    // The application's lists now, each sorted by name without regard to
    // case; pages whose names begin with skipPagePrefix (the editors'
    // preview pages) are left out. Empty lists without an application.
    static SPagePickers FromApp(const CCString& skipPagePrefix);

    // Null for 0 or an ID the list lacks.
    static const SPagePickerItem* Find(const std::vector<SPagePickerItem>& items, std::uint64_t id);
};

// Makes the step the usual action for the kind of device: "basic" toggle,
// "sprinkler" next zone, "hvac" status request, "inputoutput" all outputs
// off, "speedControl" toggle (each on the device), "ir" and "video" their
// classes; anything else (empty or "plugin") the empty action.
void SetActionDefaultsFromDevIdentifier(
    CActionWrapper& step, const CCString& devIdentifier, std::uint64_t devId);

// Gives the element the control type, its target (a device element the given
// device, or the pickers' first; a variable element the first variable), its
// caption, the stored look of its type and a one-step server action.
// Position and size stay.
void SetElemPropsFromPrefsForType(
    CPageElem& elem, std::int32_t type, const SPagePickerItem* deviceNode, const SPagePickers& pickers);

// Stores the element's look as the defaults of its type (server status and
// icon elements store nothing) and its type as "DefaultControlType".
void RememberElemAsDefaults(const CPageElem& elem);
