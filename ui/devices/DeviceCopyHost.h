#pragma once

// What the module settings of a device need from the device dialog that
// holds the private copy: the copy itself and its refresh-and-apply cycle.
// The dialog implements it; the module settings model and its sheets use it,
// so that each can be driven in a test without the other.

#include <functional>

class CCString;
class CDeviceWrapper;
class QWidget;

class IDeviceCopyHost
{
public:
    virtual ~IDeviceCopyHost() = default;

    // The private copy of the device being edited; null when there is none.
    virtual CDeviceWrapper* CurElem() = 0;
    // Replaces the private copy with the server's copy (committing a text
    // edit in progress first when asked). False while the name alert shows;
    // a read that fails throws and leaves the copy as it was.
    virtual bool RefreshElemFromDb(bool commitEditing) = 0;
    // Sends the private copy to the server (added while new, else replaced).
    // False while the name alert shows; a refusal throws.
    virtual bool ApplyElemChangesToDb(bool commitEditing) = 0;
    // Ends a text edit in progress; false when a field does not parse.
    virtual bool CommitEditing() = 0;
    // Closing the dialog then asks the server for the device's status.
    virtual void SetNeedStatusUpdate() = 0;
    // Asks the server for the class and flag bits of an X10 module type and
    // stores them and the type's name in the device.
    virtual void UpdateFlagsForX10Type(CDeviceWrapper& device, const CCString& typeName) = 0;
    // After the copy's "Properties" changed: the dialog's property keys and
    // the module type's description follow.
    virtual void DevicePropsChanged() = 0;
    // The dialog's window, for sheets and alerts.
    virtual QWidget* DialogWindow() = 0;
    // Taken before a nested modal run (an alert): answers afterwards whether
    // the dialog, and with it the module settings, still exists and is still
    // on its connection.
    virtual std::function<bool()> ModalGuard() = 0;
};
