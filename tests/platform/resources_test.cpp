/*
 * Checks that typed, numbered resources load through StResLoader from whichever IResourceSource is
 * set at the time. Load feeds a loader's bytes to CXmlReader, so the built-in settings, preference
 * and string resources are tested together with the XML reader. The current source is shared
 * state: InstallQtResources puts the built-in one in place, while StSource swaps in another for
 * one scope and then puts the former back. Failed loads go through ErrorThrown, which turns a
 * thrown CCError into a value to compare.
 */
#include "foundation/CCError.h"
#include "foundation/Resources.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"
#include "platform/QtResources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// If f throws nothing, the kind is "none", so a test that expects an error fails on its
// comparison. An exception of another type is not caught here and reaches the test framework.
template <typename F> CCError ErrorThrown(F&& f)
{
    try {
        f();
    } catch (const CCError& e) {
        return e;
    }
    return CCError("none", "", false);
}

// The bytes are parsed while the loader is still in scope; the container is returned by value and
// outlives it.
CXmlContainer Load(std::uint32_t type, std::int16_t id)
{
    StResLoader loader(type, id);
    return CXmlReader::ReadContainer(
        static_cast<const char*>(loader.GetData()), static_cast<std::size_t>(loader.GetSize()));
}

// Restores the replaced source on destruction, so nested uses must end in reverse order. Declare
// it after the source it installs, so that the restore comes before that source is destroyed.
class StSource
{
public:
    explicit StSource(IResourceSource* source)
        : mPrevious(SetResourceSource(source))
    {
    }
    ~StSource() { SetResourceSource(mPrevious); }

private:
    IResourceSource* mPrevious;
};

// The key pairs type and id, so one id under two types makes two entries. A miss returns false and
// leaves bytes as they were; an entry with empty text returns true with zero bytes, which keeps
// "missing" and "empty" apart.
class MapSource : public IResourceSource
{
public:
    bool LoadResource(std::uint32_t type, std::int16_t id, std::vector<std::uint8_t>& bytes) override
    {
        const auto it = resources.find({ type, id });
        if (it == resources.end())
            return false;
        bytes.assign(it->second.begin(), it->second.end());
        return true;
    }
    std::map<std::pair<std::uint32_t, std::int16_t>, std::string> resources;
};

TEST(Resources, TypeCodes)
{
    EXPECT_EQ(kResTypeServerSettings, 0x53765374u);
    // The first character sits in the highest byte: 0x53 is 'S', 0x76 is 'v', 0x53 is 'S' and 0x74
    // is 't'.
    EXPECT_EQ(ResTypeText(kResTypeServerSettings), "SvSt");
    EXPECT_EQ(ResTypeText(kResTypePrefs), "Pref");
    EXPECT_EQ(ResTypeText(kResTypeStringList), "StrL");
    EXPECT_EQ(ResTypeText(kResTypePng), "IPNG");
}

TEST(Resources, BuiltInResourcesAreTypedXmlOfTheirReaders)
{
    InstallQtResources();
    struct Case
    {
        std::uint32_t type;
        std::int16_t id;
        const char* root;
    };
    const Case cases[] = {
        { kResTypeServerSettings, 128, "ServerSettings" },
        { kResTypeServerSettings, 129, "ClientSettings" },
        { kResTypePrefs, 128, "PrefList" },
        { kResTypePrefs, 129, "PrefList" },
        { kResTypeStringList, 128, "StringList" },
        { kResTypeStringList, 129, "StringList" },
    };
    for (const Case& c : cases) {
        const CXmlContainer value = Load(c.type, c.id);
        EXPECT_TRUE(value.IsDict()) << c.root << " " << c.id;
        EXPECT_EQ(value.GetName(), c.root) << c.id;
        EXPECT_FALSE(value.GetDict().IsEmpty()) << c.root << " " << c.id;
        // Every entry carries a type the reader knows.
        for (const auto& entry : value.GetDict())
            EXPECT_NE(entry.second.GetType(), kXmlUnknown) << c.root << " " << entry.first;
    }

    // What the settings code relies on.
    const CXmlDict server = Load(kResTypeServerSettings, 128).GetDict();
    // Together with the next check this allows 1 to 65535, the usable range of a TCP port.
    EXPECT_GT(server.Get("DefaultPortNum").GetLong(), 0);
    EXPECT_LT(server.Get("DefaultPortNum").GetLong(), 65536);
    EXPECT_GT(server.Get("DefaultHttpPortNum").GetLong(), 0);
    EXPECT_LE(server.Get("ServerConnectionMode").GetLong(), 1);
    for (const char* key : { "LaunchOnLogin", "AllowRemoteAccess", "EnableNativeClients",
             "EnableCorvoReflector", "EnableHttpControl", "EnableRssFeeds", "EnableSQLClient" })
        EXPECT_EQ(server.Get(key).GetType(), kXmlBool) << key;

    // Held by value, because the container that GetDict is called on is a temporary that dies at
    // the end of this statement.
    const CXmlDict client = Load(kResTypeServerSettings, 129).GetDict();
    EXPECT_EQ(client.Get("IsFirstLaunch").GetType(), kXmlBool);
    EXPECT_TRUE(client.Get("IsFirstLaunch").GetBool());
    EXPECT_EQ(client.Get("ConnectToRemoteServer").GetType(), kXmlBool);
    EXPECT_FALSE(client.Get("ConnectToRemoteServer").GetBool());
    // The port is stored in both resources, so a change to one default needs the same change in
    // the other.
    EXPECT_EQ(client.Get("DefaultPortNum").GetLong(), server.Get("DefaultPortNum").GetLong());

    const CXmlContainer strings = Load(kResTypeStringList, 128);
    for (const auto& entry : strings.GetDict())
        EXPECT_EQ(entry.second.GetType(), kXmlString) << entry.first;
}

TEST(Resources, MissingResourceHoldsNothing)
{
    InstallQtResources();
    // The misses are an unused id of a known type, a known type with no such picture, an unknown
    // type, and a type whose characters spell a relative path, which must end as a plain miss too.
    for (const auto& missing : { std::make_pair(kResTypeServerSettings, std::int16_t(130)),
             std::make_pair(kResTypePng, std::int16_t(1)),
             std::make_pair(MakeResType("none"), std::int16_t(128)),
             std::make_pair(MakeResType("../S"), std::int16_t(128)) }) {
        // The constructor itself throws, so there is never a loader object without a resource
        // behind it.
        const CCError e = ErrorThrown([&] { StResLoader loader(missing.first, missing.second); });
        EXPECT_EQ(e.GetKind(), kUnexpectedNullError) << missing.second;
        EXPECT_EQ(e.GetMessage(), "");
    }

    // Id 128 exists in the built-in source, so only the null source can cause this miss.
    StSource none(nullptr);
    EXPECT_EQ(
        ErrorThrown([] { StResLoader loader(kResTypeServerSettings, 128); }).GetKind(), kUnexpectedNullError);
}

TEST(Resources, EmptyResourceLoadsWithSizeZero)
{
    MapSource source;
    source.resources[{ kResTypeStringList, 129 }] = "";
    source.resources[{ kResTypeStringList, 128 }] = "<StringList type=\"dict\"/>";
    StSource use(&source);
    {
        // An empty resource is a success: the size is zero but the pointer is not null, so a
        // caller can tell it from a failed load.
        StResLoader loader(kResTypeStringList, 129);
        EXPECT_EQ(loader.GetSize(), 0);
        EXPECT_NE(loader.GetData(), nullptr);
    }
    StResLoader loader(kResTypeStringList, 128);
    // Built from pointer and size, so the check does not depend on a zero byte after the data.
    EXPECT_EQ(std::string(static_cast<const char*>(loader.GetData()), loader.GetSize()),
        "<StringList type=\"dict\"/>");
}

TEST(Resources, RuntimeUniqueID)
{
    const CMRuntimeUniqueID id(1);
    // The constructor's argument is the kind; the runtime id stays at -1.
    EXPECT_EQ(id.GetRuntimeID(), -1);
    EXPECT_EQ(id.GetRuntimeKind(), 1);
    const CMRuntimeUniqueID copy(id);
    EXPECT_EQ(copy.GetRuntimeKind(), 1);
}

} // namespace
