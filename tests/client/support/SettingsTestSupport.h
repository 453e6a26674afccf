#pragma once

// Small helpers for the tests of the settings files, preferences and string
// table: a log sink that records, a resource source that tests fill, and file
// helpers.

#include "foundation/CCString.h"
#include "foundation/Log.h"
#include "foundation/Resources.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace settings_test {

class CRecordingLogSink : public ILogSink
{
public:
    void Write(int type, const CCString& line) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(line.GetStdString());
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    bool Contains(const std::string& part) const
    {
        for (const std::string& line : Lines()) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& line : Lines())
            all += line + "\n";
        return all;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};

// Records log lines for the length of a scope.
class StRecordLog
{
public:
    StRecordLog()
        : mOverride(&mSink)
    {
    }
    const CRecordingLogSink& Sink() const { return mSink; }
    bool Contains(const std::string& part) const { return mSink.Contains(part); }
    std::string All() const { return mSink.All(); }

private:
    CRecordingLogSink mSink;
    StLogSinkOverride mOverride;
};

// Resources that a test sets one by one; unknown ones are missing.
class CFakeResources : public IResourceSource
{
public:
    void Set(std::uint32_t type, std::int16_t id, const std::string& text)
    {
        mResources[{ type, id }] = text;
    }
    void Remove(std::uint32_t type, std::int16_t id) { mResources.erase({ type, id }); }
    bool LoadResource(std::uint32_t type, std::int16_t id, std::vector<std::uint8_t>& bytes) override
    {
        const auto it = mResources.find({ type, id });
        if (it == mResources.end())
            return false;
        bytes.assign(it->second.begin(), it->second.end());
        return true;
    }

private:
    std::map<std::pair<std::uint32_t, std::int16_t>, std::string> mResources;
};

// Makes a resource source the process's one for the length of a scope.
class StResourceSource
{
public:
    explicit StResourceSource(IResourceSource* source)
        : mPrevious(SetResourceSource(source))
    {
    }
    ~StResourceSource() { SetResourceSource(mPrevious); }
    StResourceSource(const StResourceSource&) = delete;
    StResourceSource& operator=(const StResourceSource&) = delete;

private:
    IResourceSource* mPrevious;
};

inline std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline unsigned FileMode(const std::filesystem::path& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The files in a folder whose names contain the part.
inline std::vector<std::filesystem::path> FilesNamedLike(
    const std::filesystem::path& folder, const std::string& part)
{
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().find(part) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

// A typed-XML dictionary document.
inline std::string DictDocument(const std::string& root, const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " type=\"dict\">\n" + children + "</"
        + root + ">\n";
}

} // namespace settings_test
