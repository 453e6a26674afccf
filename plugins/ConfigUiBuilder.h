#pragma once

// Builds the fields of a configuration dialog from its ConfigUI element: the
// controls in document order, the field area that lays them out, and the
// links between them (enabled and visible links). Raises CNamedException
// ("KVXDialogControllerError" and the controls' creation errors) for a
// malformed element; nothing is kept from a failed build. Main thread only.

#include "plugins/ConfigUiFields.h"

#include <map>
#include <memory>
#include <vector>

class CConfigFieldSet
{
public:
    CConfigFieldSet(int areaWidth, int visibleWidth);
    ~CConfigFieldSet();
    CConfigFieldSet(const CConfigFieldSet&) = delete;
    CConfigFieldSet& operator=(const CConfigFieldSet&) = delete;

    // Ends every link (the values stay as they are).
    void releaseLinks();

    KVXView area;
    // Every field built, hidden ones included, by id and in document order.
    std::map<CCString, std::shared_ptr<KVXControl>> fieldDict;
    std::vector<std::shared_ptr<KVXControl>> fields;
    std::vector<std::unique_ptr<KVXVisibleBindingProxy>> visibleBindingObjects;
    std::vector<CObservation> links;
};

// The kind for a type attribute (any letter case); false for an unknown type.
bool KvxFieldKindForType(const CCString& type, EKvxFieldKind& kind);

// Field area 480 wide in a scroll view showing 480 points, by default.
std::unique_ptr<CConfigFieldSet> BuildConfigFields(const CConfigXmlElement& configUi,
    const IKvxTextMetrics& metrics, int areaWidth = 480, int visibleWidth = 480);
