#pragma once

// The plugin list (every plugin model by id, the available ones sorted by
// name) and the built-in interface list with its interface models. Keys:
// "availablePlugins", "interfaces", "showPluginInterfaceUI";
// "availableBuiltInInterfaces", "showBuiltInInterfacesUI"; an interface's
// keys are its getters' names. Main thread only.

#include "plugins/PluginModel.h"

#include "foundation/CCString.h"
#include "foundation/Observable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class PluginList : public CObservable
{
public:
    using TPlugin = std::shared_ptr<OrvanePlugin>;

    PluginList();
    ~PluginList() override;

    // The model of the id (also of a plugin no longer available), or null.
    TPlugin pluginForId(const CCString& pluginId) const;
    TPlugin zwavePlugin() const;
    TPlugin insteonPlugin() const;
    TPlugin virtualDevicesPlugin() const;
    TPlugin actionCollectionPlugin() const;

    // Inserts the plugin among the available ones by a case-insensitive
    // comparison of the names (equal names keep their order of addition);
    // nothing at all when it is listed already.
    void addPlugin(const TPlugin& plugin);
    // It leaves the available plugins and the interfaces; pluginForId still finds it.
    void removePlugin(const TPlugin& plugin);
    // Empties the available plugins; the models and the interfaces stay.
    void resetList();

    std::vector<TPlugin> pluginsWithDevices() const;
    std::vector<TPlugin> pluginsWithEvents() const;
    std::vector<TPlugin> pluginsWithActions() const;
    // How many of pluginsWithDevices are interface plugins.
    std::int32_t interfacePluginCount() const;
    // Any output may be null; all false for an unknown id.
    void getPluginStatesForUi(
        const CCString& pluginId, bool* running, bool* enabled, bool* isInterface) const;
    // Whether it runs (the enabled flag is not consulted).
    bool isPluginRunningAndEnabled(const CCString& pluginId) const;
    bool isPluginInterfaceStyle(const CCString& pluginId) const;
    bool enableConfigPluginButton() const { return !mAvailablePlugins.empty(); }

    const std::vector<TPlugin>& availablePlugins() const { return mAvailablePlugins; }
    // The interface plugins added, in order of addition.
    const std::vector<TPlugin>& interfaces() const { return mInterfaces; }
    bool showPluginInterfaceUI() const { return mShowPluginInterfaceUI; }
    void setShowPluginInterfaceUI(bool value);
    CCString description() const;

private:
    std::vector<TPlugin> _With(bool (OrvanePlugin::*flag)() const) const;

    std::vector<TPlugin> mAvailablePlugins;
    std::map<CCString, TPlugin> mPluginDict;
    std::vector<TPlugin> mInterfaces;
    bool mShowPluginInterfaceUI = false;
};

// Enables and disables the built-in interfaces on the server for the
// interface models' check boxes; the application implements it.
class IInterfaceEnabler
{
public:
    virtual ~IInterfaceEnabler();
    // Whether the user holds the key that asks for debug mode.
    virtual bool DebugModifierDown() = 0;
    // False when refused (no serial port, or the port in use by the other interface).
    virtual bool EnableDisableInterface(std::int32_t type, bool enabled, bool debugMode) = 0;
    // The interface's settings dialog, showing the port problem.
    virtual void OpenInterfaceSettings(std::int32_t type) = 0;
};

// Replaces the enabler and returns the previous one; null: none (every request refused).
IInterfaceEnabler* SetInterfaceEnabler(IInterfaceEnabler* enabler);
IInterfaceEnabler* GetInterfaceEnabler();

class Interface : public CObservable
{
public:
    // 0 the power-line interface, 1 the X10 RF interface.
    explicit Interface(std::int32_t type);
    ~Interface() override;

    // The same type (so the default controller type), the same flags and texts.
    std::unique_ptr<Interface> copy() const;
    CCString description() const;

    std::int32_t interfaceType() const { return mType; }
    std::int64_t controllerType() const { return mControllerType; }
    const CCString& displayName() const { return mDisplayName; }
    const CCString& modelName() const { return mModelName; }
    const CCString& serialPortName() const { return mSerialPortName; }
    bool available() const { return mAvailable; }
    bool enabled() const { return mEnabled; }
    bool connectionState() const { return mConnectionState; }

    bool enabledController() const { return mEnabled; }
    bool canEditPrefs() const { return true; }
    bool canEnable() const { return true; }
    bool canConfigureEventsAndActions() const { return true; }
    bool hideUploadUI() const;
    CCString typeString() const;

    void setControllerType(std::int64_t value);
    void setDisplayName(const CCString& value);
    void setModelName(const CCString& value);
    void setSerialPortName(const CCString& value);
    void setAvailable(bool value);
    void setEnabled(bool value);
    void setConnectionState(bool value);
    // The check box: asks the application to enable or disable the interface;
    // takes the state only when it agreed, else opens the settings.
    void setEnabledController(bool value);

protected:
    const KeyDependencies& DependentKeys() const override;

private:
    const std::int32_t mType;
    std::int64_t mControllerType;
    CCString mDisplayName;
    CCString mModelName;
    CCString mSerialPortName;
    bool mAvailable = false;
    bool mEnabled = false;
    bool mConnectionState = false;
};

class InterfaceList : public CObservable
{
public:
    InterfaceList();
    ~InterfaceList() override;

    // The model of the type, made on first use; null for -1 and -2.
    Interface* interfaceForType(std::int32_t type);
    Interface* insteonX10Interface() { return interfaceForType(0); }
    Interface* x10rfInterface() { return interfaceForType(1); }
    // Every model made, in order of creation.
    std::vector<Interface*> allInterfaces() const;
    // Those whose available flag is set, in the order they became available.
    const std::vector<Interface*>& availableBuiltInInterfaces() const { return mAvailable; }
    bool showBuiltInInterfacesUI() const { return mShowUI; }
    void setShowBuiltInInterfacesUI(bool value);
    // Stops following the interfaces' available flags.
    void unregisterChangeNotifications();

private:
    void _AvailableChanged(Interface& model);

    std::vector<std::unique_ptr<Interface>> mAll;
    std::vector<CObservation> mObservations;
    std::vector<Interface*> mAvailable;
    bool mShowUI = false;
};
