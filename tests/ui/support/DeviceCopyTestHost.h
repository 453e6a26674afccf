#pragma once

// A device dialog for the module settings' tests: it keeps the private copy,
// re-reads it from the server (the real database client's "GetDevice") and
// sends it back as a replacement, as the dialog does, without its window.

#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "ui/devices/DeviceCopyHost.h"

#include <QWidget>

#include <functional>
#include <memory>

class CDeviceCopyTestHost : public IDeviceCopyHost
{
public:
    // The copy of the device as the client's mirror holds it; 0: none.
    void Open(std::uint64_t deviceId)
    {
        copy.reset();
        if (deviceId != 0)
            copy = std::make_unique<CDeviceWrapper>(CDatabaseClient::GetCurrent()->GetDeviceByID(deviceId));
    }

    CDeviceWrapper* CurElem() override { return copy.get(); }
    bool RefreshElemFromDb(bool commit) override
    {
        ++refreshCount;
        if (commit)
            CommitEditing();
        if (copy && copy->GID() != 0)
            *copy = CDatabaseClient::GetCurrent()->FetchDevice(copy->GID());
        return true;
    }
    bool ApplyElemChangesToDb(bool commit) override
    {
        if (commit)
            CommitEditing();
        if (copy && copy->GID() != 0)
            CDatabaseClient::GetCurrent()->ReplaceDevice(copy->GID(), *copy, false, false);
        return true;
    }
    bool CommitEditing() override
    {
        ++commitCount;
        if (onCommit)
            onCommit();
        return true;
    }
    void SetNeedStatusUpdate() override { needStatusUpdate = true; }
    void UpdateFlagsForX10Type(CDeviceWrapper& device, const CCString& typeName) override
    {
        device.SetTypeName(typeName);
        ++typeUpdates;
    }
    void DevicePropsChanged() override { ++propsChanged; }
    QWidget* DialogWindow() override { return &window; }
    std::function<bool()> ModalGuard() override
    {
        return [token = std::weak_ptr<bool>(alive)] { return !token.expired(); };
    }

    std::unique_ptr<CDeviceWrapper> copy;
    std::function<void()> onCommit;
    // Reset: the dialog went (its module settings with it).
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    QWidget window;
    int refreshCount = 0;
    int commitCount = 0;
    int typeUpdates = 0;
    int propsChanged = 0;
    bool needStatusUpdate = false;
};
