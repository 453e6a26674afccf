#pragma once

// Helpers for the tests that run the server's stand-in (tests/stubs): install
// a copy under a chosen name, read what it logged, wait for conditions and
// clean up what was started.

#include "client/ProcessMgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace stub {

namespace fs = std::filesystem;

// Copies the stand-in to folder/name, executable.
inline fs::path Install(const fs::path& folder, const std::string& name)
{
    fs::create_directories(folder);
    const fs::path target = folder / name;
    fs::copy_file(ORVANE_SERVER_STUB, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return target;
}

inline std::vector<std::string> Log(const fs::path& folder)
{
    std::vector<std::string> lines;
    std::ifstream in(folder / "stub.log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline bool LogHas(const fs::path& folder, const std::string& prefix)
{
    for (const std::string& line : Log(folder))
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

inline bool WaitFor(const std::function<bool()>& pred, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline bool IsAlive(pid_t pid)
{
    return !CProcessMgr::GetProcessInfo(pid).IsNone();
}

// The pid of this user's process running the executable under its name, or -1.
inline pid_t FindRunning(const fs::path& executable)
{
    const CProcessInfo info
        = CProcessMgr::FindProcess(executable.filename().string(), CCString(), nullptr, executable.string());
    return info.IsNone() ? -1 : info.GetPid();
}

// Kills every process of this user that runs the executable.
inline void KillAll(const fs::path& executable)
{
    if (!fs::exists(executable))
        return;
    for (const CProcessInfo& p : CProcessMgr::FindProcesses(
             executable.filename().string(), CCString(), false, nullptr, executable.string()))
        ::kill(p.GetPid(), SIGKILL);
    WaitFor([&] { return FindRunning(executable) < 0; }, 5000);
    CProcessMgr::ReapStartedChildren();
}

} // namespace stub
