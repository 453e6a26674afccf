#pragma once

// The application's built-in resources (default settings and preferences,
// string tables, images), found by a four-character type and a number. The
// bytes come from a resource source that the platform layer registers at
// start-up (resources compiled into the binary); tests may register their own.

#include <cstddef>
#include <cstdint>
#include <vector>

class CCString;

// A four-character type code, first character in the high byte ('SvSt').
constexpr std::uint32_t MakeResType(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

inline constexpr std::uint32_t kResTypeServerSettings
    = MakeResType("SvSt"); // 128 server, 129 client settings
inline constexpr std::uint32_t kResTypePrefs = MakeResType("Pref"); // 128 then 129: client preferences
inline constexpr std::uint32_t kResTypeStringList = MakeResType("StrL"); // 128 then 129: string table
inline constexpr std::uint32_t kResTypePng = MakeResType("IPNG"); // built-in PNG images

// The four characters of a type code ("SvSt").
CCString ResTypeText(std::uint32_t type);

// Where resources come from.
class IResourceSource
{
public:
    virtual ~IResourceSource();
    // Fills bytes with the whole resource and answers true; false when there
    // is no such resource. May be called from any thread.
    virtual bool LoadResource(std::uint32_t type, std::int16_t id, std::vector<std::uint8_t>& bytes) = 0;
};

// Replaces the source and returns the previous one (null: no resources at
// all). The caller keeps ownership and must restore the previous source
// before destroying its own.
IResourceSource* SetResourceSource(IResourceSource* source);

// Scoped loader of one resource: the bytes stay in place while it lives.
// Make one on the stack, read the bytes, and let it go.
class StResLoader
{
public:
    // A missing resource (or no source registered): "UnexpectedNullError"
    // with an empty message; nothing is held.
    StResLoader(std::uint32_t type, std::int16_t id);
    virtual ~StResLoader();
    StResLoader(const StResLoader&) = delete;
    StResLoader& operator=(const StResLoader&) = delete;

    // Never null; for a resource of length 0 it points at no bytes.
    const void* GetData() const;
    std::int64_t GetSize() const { return mSize; }

private:
    std::vector<std::uint8_t> mHandle;
    std::int64_t mSize = 0;
    const std::uint8_t* mData = nullptr;
};

// The small base of objects that carry a runtime identifier (the INSTEON
// link record passes kind 1). No operation assigns another identifier.
class CMRuntimeUniqueID
{
public:
    explicit CMRuntimeUniqueID(std::int32_t kind)
        : mID(-1)
        , mKind(kind)
    {
    }
    virtual ~CMRuntimeUniqueID();

    std::int32_t GetRuntimeID() const { return mID; }
    std::int32_t GetRuntimeKind() const { return mKind; }

private:
    std::int32_t mID;
    std::int32_t mKind;
};
