/*
 * Loads whole resources through one process-wide source, swapped atomically, and reports every
 * failed lookup as the same error.
 */
#include "foundation/Resources.h"

#include "foundation/CCError.h"
#include "foundation/CCString.h"

#include <atomic>

namespace {

std::atomic<IResourceSource*> gResourceSource { nullptr };

// Gives an empty resource a non-null address, since an empty vector's data() may be null.
const std::uint8_t kNoBytes[1] = { 0 };

} // namespace

CCString ResTypeText(std::uint32_t type)
{
    // High byte first and no terminator, hence the explicit length: 0x53765374 gives "SvSt".
    const char text[4] = { char(type >> 24), char(type >> 16), char(type >> 8), char(type) };
    return CCString(text, sizeof text);
}

IResourceSource::~IResourceSource() = default;

IResourceSource* SetResourceSource(IResourceSource* source)
{
    return gResourceSource.exchange(source);
}

StResLoader::StResLoader(std::uint32_t type, std::int16_t id)
{
    IResourceSource* source = gResourceSource.load();
    bool found = false;
    if (source) {
        try {
            found = source->LoadResource(type, id, mHandle);
        } catch (...) {
            // A source that throws counts as a missing resource.
            found = false;
        }
    }
    if (!found) {
        // The source may have written some bytes before it failed.
        mHandle.clear();
        ThrowError(kUnexpectedNullError);
    }
    mSize = static_cast<std::int64_t>(mHandle.size());
    mData = mHandle.empty() ? kNoBytes : mHandle.data();
}

StResLoader::~StResLoader() = default;

const void* StResLoader::GetData() const
{
    return mData ? mData : kNoBytes;
}

CMRuntimeUniqueID::~CMRuntimeUniqueID() = default;
