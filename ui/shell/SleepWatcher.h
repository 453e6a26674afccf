#pragma once

// Sleep and wake from logind: its PrepareForSleep signal on the system bus
// becomes the edge's power notices. Without a system bus (or without
// logind) nothing is watched.

#include <QObject>

class CSleepWatcher : public QObject
{
    Q_OBJECT

public:
    explicit CSleepWatcher(QObject* parent = nullptr);
    // Whether the system bus answered and the signal is watched.
    bool IsWatching() const { return mWatching; }

public Q_SLOTS:
    // true: the system is about to sleep; false: it woke up.
    void prepareForSleep(bool sleeping);

private:
    bool mWatching = false;
};
