#pragma once

// The main run loop (foundation/RunLoop.h) on Qt Core.
//
// Sources are events posted to one object on the main thread (posting is
// thread-safe and wakes the loop), coalesced per source; timers are Qt timers
// of that object, so both also run inside nested event loops (modal dialogs,
// QEventLoop::exec); "run for N ms" is a QEventLoop ended by a timer.

// Installs the Qt run loop as the main run loop (which SleepMilliseconds(n,
// true) also runs on the main thread). Call on the thread of
// the QCoreApplication (or QApplication), after creating it. Installing again
// does nothing.
void InstallQtRunLoop();

// Uninstalls it; call before the QCoreApplication goes. Sources and timers
// still alive then stay harmless: their signals and firings are dropped.
void UninstallQtRunLoop();
