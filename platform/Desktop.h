#pragma once

// Opening files and web pages with the user's default applications
// (QDesktopServices). Nothing here includes Qt, so every layer may call it.

#include "foundation/CCString.h"

// Opens a web page with the user's default browser. URLs come from the
// server, a plugin or a page, so only http and https URLs with a host are
// opened: a text that does not parse as such a URL (another scheme, no host,
// a zero byte, bytes that are not UTF-8) is ignored. Goes through the
// registered IDesktopLauncher; without one nothing happens. Never throws.
void OpenURL(const CCString& url) noexcept;

// The check OpenURL makes. On success normalised receives the URL in its
// fully encoded form (the text handed to the launcher).
bool IsOpenableWebURL(const CCString& url, CCString* normalised = nullptr);

// Registers the QDesktopServices launcher for OpenURL and
// CFileRef::OpenWithDefaultApp. It opens nothing until a QGuiApplication
// exists.
void InstallDesktopServices();
