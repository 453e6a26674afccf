#pragma once

// A QCoreApplication with the Qt run loop installed, for test programs that
// need a real main loop. Register once per test file:
//   static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

#include "foundation/CCString.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "platform/QtRunLoop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QtRunLoopEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char arg0[] = "orvane-test";
        static char* argv[] = { arg0, nullptr };
        mApp = new QCoreApplication(argc, argv);
        InstallQtRunLoop();
    }

    void TearDown() override
    {
        UninstallQtRunLoop();
        delete mApp;
        mApp = nullptr;
    }

private:
    QCoreApplication* mApp = nullptr;
};

// Runs the main loop until done() holds; false when the time-out (monotonic)
// passed first.
inline bool RunLoopUntil(
    const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        GetMainRunLoop()->RunFor(5);
    }
    return true;
}

// Records log lines from any thread.
class CRecordingLogSink : public ILogSink
{
public:
    void Write(int, const CCString& line) override
    {
        std::lock_guard<std::mutex> hold(mLock);
        mLines.push_back(line.GetStdString());
    }

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> hold(mLock);
        return mLines;
    }

    // The lines that hold the text, in order.
    std::vector<std::string> Containing(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines())
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> hold(mLock);
        mLines.clear();
    }

private:
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
};
