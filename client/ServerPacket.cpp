#include "client/ServerPacket.h"

#include "foundation/CCError.h"
#include "foundation/MemoryStream.h"
#include "foundation/XmlText.h"

namespace {

// The fixed children of the packet root, built once and only read afterwards
// (writing a value does not touch its use count), so every thread may share them.
struct CTypeChildren
{
    CXmlContainer authenticate { kXmlString, kStrPacketType, kStrTypeAuthenticate };
    CXmlContainer command { kXmlString, kStrPacketType, kStrTypeCommand };
    CXmlContainer request { kXmlString, kStrPacketType, kStrTypeRequest };
    CXmlContainer response { kXmlString, kStrPacketType, kStrTypeResponse };
    CXmlContainer broadcast { kXmlString, kStrPacketType, kStrTypeBroadcast };
    CXmlContainer blocking { kXmlBool, kStrPacketBlocking, CCString::TrueString() };
};

const CTypeChildren& TypeChildren()
{
    // Leaked: packets may still be written by threads that outlive static destruction.
    static const CTypeChildren& children = *new CTypeChildren;
    return children;
}

const CXmlContainer* TypeChildFor(int type)
{
    const CTypeChildren& children = TypeChildren();
    switch (type) {
    case kPacketAuthenticate:
        return &children.authenticate;
    case kPacketCommand:
    case kPacketBlockingCommand:
        return &children.command;
    case kPacketRequest:
        return &children.request;
    case kPacketResponse:
        return &children.response;
    case kPacketBroadcast:
        return &children.broadcast;
    default:
        return nullptr;
    }
}

} // namespace

CServerPacket::CServerPacket(const CXmlPacket& packet, const CCString& target, int type)
    : CXmlPacket(packet)
    , mTarget(target)
    , mType(type)
{
    if (!IsValidPacketType(type))
        ThrowError(kServerCommunicationError, "unknown or illegal packet type");
}

CServerPacket::~CServerPacket() = default;

void CServerPacket::DetachData()
{
    mPayload.DetachDeep();
}

void CServerPacket::WriteTo(IOutputStream& stream) const
{
    WriteXml(stream, mTarget, mType);
}

void CServerPacket::WriteXml(IOutputStream& stream, const CCString& target, int type) const
{
    {
        CXmlWriter writer(stream, false, false);
        writer.WriteStartTag(kStrPacketRoot, kXmlDict, kXmlBoolTrueFalse, false, false);
        const CXmlContainer* typeChild = TypeChildFor(type);
        if (!typeChild)
            ThrowError(kServerCommunicationError, "unknown packet type");
        writer.EnterChildren();
        writer.Write(*typeChild);
        if (type == kPacketBlockingCommand)
            writer.Write(TypeChildren().blocking);
        writer.Write(CXmlContainer(kXmlString, kStrPacketTarget, target));
        writer.Write(CXmlContainer(kXmlString, kStrPacketName, mName));
        writer.Write(mPayload);
        writer.LeaveChildren();
        writer.WriteEndTag(kStrPacketRoot, false, false);
    }
    static const char kTerminator = 0;
    stream.Write(&kTerminator, 1);
}

void ReadServerPacket(const std::uint8_t* bytes, std::size_t length, CXmlDict& scratch, CReceivedPacket& out)
{
    scratch.Clear();
    CXmlReader reader(reinterpret_cast<const char*>(bytes), length);
    // One line per bad packet, logged by the caller, who counts repeats.
    reader.Read(&scratch, false);
    if (!scratch.HasKey(kStrPacketRoot))
        ThrowError(kSocketError, "server xml packet not valid");
    // The scratch lets go of the packet first, so that the payload taken
    // below is held by the caller alone and can change threads without a copy.
    CXmlContainer root = scratch.Get(kStrPacketRoot);
    scratch.Clear();
    const CXmlDict& packet = static_cast<const CXmlContainer&>(root).GetDict();

    out = CReceivedPacket();
    out.type = packet.GetValue(kStrPacketType);
    out.name = packet.GetValue(kStrPacketName);
    out.hasData = packet.HasKey(kStrPacketData);
    out.data = out.hasData ? packet.Get(kStrPacketData) : GetEmptyPayload();
    out.source = packet.GetValue(kStrPacketSource);
    out.blocking = packet.GetBool(kStrPacketBlocking, false);
    const CXmlContainer& error = packet.Get(kStrPacketError);
    if (error.IsDict()) {
        out.hasError = true;
        out.errorKind = error.GetDict().GetValue(kStrPacketType);
        out.errorMessage = error.GetDict().GetValue(kStrPacketDescription);
    }
}
