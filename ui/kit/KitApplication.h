#pragma once

// The application object of the client, the gallery and every test that shows
// windows. It delivers every event of the main thread as one delivery of
// EventDelivery.h: while any runs (and a handler's modal loop runs inside
// one), no widget or window controller is freed; a deferred deletion that
// arrives meanwhile waits until the outermost delivery has returned.

#include <QApplication>

class CKitApplication : public QApplication
{
public:
    CKitApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
