#pragma once

// The application's delegate: hands the life cycle to the application edge,
// registers the value transformers the windows bind through, and keeps the
// queue of files opened with the application (plugin bundles and database
// files) until the client is connected to a local server, which then
// installs the plugins and switches to the databases.
//
// Exactly one exists, made before launching finishes (COrvaneApp). Every
// method runs on the main thread and lets no exception out: each is logged
// under the method's name.

#include "foundation/CCString.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAppEdge;
class CXmlContainer;
struct SAlert;

class ApplicationController
{
public:
    // A second one throws "SingletonError" "ApplicationController already
    // exists". Registers the number transformers.
    ApplicationController();
    virtual ~ApplicationController();
    ApplicationController(const ApplicationController&) = delete;
    ApplicationController& operator=(const ApplicationController&) = delete;

    // The instance, or null.
    static ApplicationController* sharedController();

    // ---- life cycle -------------------------------------------------------------------
    // The edge's launch hand-off; false (logged) when there is no edge or the
    // launch failed: the application should then end.
    bool applicationDidFinishLaunching();
    // Deletes the edge (which shuts the core down, telling the windows first
    // that the client leaves the connection), then the controllers released
    // meanwhile.
    void applicationWillTerminate(std::unique_ptr<CAppEdge>& edge);
    // Quitting is always allowed at once.
    bool applicationShouldTerminate();
    // Shows the main window unless a main, log or variable window is
    // visible; answers false.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // ---- opened files -----------------------------------------------------------------
    // Plugin bundles (extension "orvanePlugin" in any case) and every other
    // file as a database, in the order given; then the queues are processed.
    void openFiles(const std::vector<CCString>& paths);
    // Installs the queued plugins and switches to the queued databases when
    // connected to the local server; tells "ErrRestrictedToLocal" and drops
    // them when connected to another machine; keeps them otherwise. A run
    // that fails keeps the files it had not come to for the same connection;
    // once its connection has moved on (an alert stays until read, a loss
    // cut a request off), they are dropped and logged.
    void processFileQueue();

    struct SQueuedFile
    {
        CCString path;
        // The connection (its epoch) of the run that took it and put it
        // back; 0 while no run has taken it.
        std::uint64_t takenOn = 0;
    };

    std::vector<CCString> queuedPlugins() const { return _Paths(_plugins); }
    std::vector<CCString> queuedDatabases() const { return _Paths(_databases); }

    // The alert of a pre-flight answer; false when the result asks for none.
    struct SPreflightAlert
    {
        CCString message;
        CCString defaultButton;
        CCString alternateButton; // empty: none
        CCString information;
        bool installs = false;
    };
    static bool PreflightAlertFor(const CXmlContainer& reply, SPreflightAlert& alert);
    // The question it asks: the default button, then the alternate if any.
    static SAlert PreflightQuestion(const SPreflightAlert& preflight);

protected:
    // What the queue asks of the connection; tests replace them.
    virtual bool HasCoreAndEdge() const;
    virtual bool IsConnected() const;
    virtual bool IsLocalConnection() const;

private:
    static std::vector<CCString> _Paths(const std::vector<SQueuedFile>& queue);
    void _InstallPlugin(const CCString& path);
    void _SwitchDatabase(const CCString& path);

    std::vector<SQueuedFile> _plugins;
    std::vector<SQueuedFile> _databases;
};

// The files named on the command line (every argument after the program's
// that is not an option), made absolute.
std::vector<CCString> FilesFromArguments(const std::vector<CCString>& arguments);
