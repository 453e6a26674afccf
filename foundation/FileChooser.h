#pragma once

// The desktop services that file references call: the open and save panels
// through which the user chooses a file, and opening a file or web page with
// the user's default application. The foundation only declares them; the
// user interface registers the chooser, the platform layer the launcher, and
// tests register recording fakes. Without a registered service, choosing
// answers "nothing chosen" and opening does nothing.

#include "foundation/CCString.h"

#include <vector>

// What an open panel shows and allows.
struct SOpenPanelOptions
{
    CCString title;
    CCString prompt; // the default button's title
    CCString startFolder; // path; empty: the panel's own choice
    std::vector<CCString> allowedExtensions; // without the leading dot; empty: any file
    bool allowOtherFileTypes = false;
    bool canCreateFolders = true;
    bool canSelectHiddenExtension = true;
    bool allowMultipleSelection = false;
    bool canChooseFolders = false;
    bool canChooseFiles = true;
};

// What a save panel shows and allows.
struct SSavePanelOptions
{
    CCString title;
    CCString prompt;
    CCString startFolder;
    CCString defaultName; // the name filled in
    std::vector<CCString> allowedExtensions; // without the leading dot
    bool allowOtherFileTypes = false;
    bool canCreateFolders = true;
    bool canSelectHiddenExtension = true;
};

class IFileChooser
{
public:
    virtual ~IFileChooser();
    // Runs the panel modally. The chosen paths, or none when cancelled.
    virtual std::vector<CCString> ChooseFilesToOpen(const SOpenPanelOptions& options) = 0;
    // Runs the panel modally. The chosen path (the panel has confirmed
    // replacing an existing file), or the empty text when cancelled.
    virtual CCString ChooseFileToSave(const SSavePanelOptions& options) = 0;
};

// Replaces the chooser and returns the previous one; null: none. The caller
// keeps ownership. Set at start-up (or by a test) on the main thread.
IFileChooser* SetFileChooser(IFileChooser* chooser);
IFileChooser* GetFileChooser();

class IDesktopLauncher
{
public:
    virtual ~IDesktopLauncher();
    // Opens the local file or folder with its default application; false
    // when that could not be started.
    virtual bool OpenFile(const CCString& path) = 0;
    // Opens the URL (already checked by the caller) with the default handler.
    virtual bool OpenURL(const CCString& url) = 0;
};

// Replaces the launcher and returns the previous one; null: none. The caller
// keeps ownership.
IDesktopLauncher* SetDesktopLauncher(IDesktopLauncher* launcher);
IDesktopLauncher* GetDesktopLauncher();
