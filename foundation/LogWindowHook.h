#pragma once

// How log lines reach the client's event-log window. The window owner lives in
// the user interface; it registers itself here when it is created and
// unregisters before it goes. Without one, entries are dropped.

class CXmlDict;

class ILogWindowHook
{
public:
    virtual ~ILogWindowHook();
    // Called with the log lock held (so the window's own lock always comes
    // second), on any thread. Must copy the entry (deep-detached) and return
    // quickly; the window shows it later on the main thread.
    virtual void QueueEntry(const CXmlDict& entry) = 0;
};

// Registers the window (null unregisters). Takes the log lock, so once it
// returns no entry is being handed to a previous hook.
void SetLogWindowHook(ILogWindowHook* hook) noexcept;

// Hands a "LogEntry" dictionary to the window when one is registered. The
// logging functions call this with the log lock held.
void PostLogWindowEntry(const CXmlDict& entry);
