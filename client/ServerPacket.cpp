#include "client/ServerPacket.h"

#include "foundation/CCError.h"
#include "foundation/MemoryStream.h"
#include "foundation/XmlText.h"

#include <memory>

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

IReplyItemSink::~IReplyItemSink() = default;

namespace {

// Items leave in runs of this many, each one waking the waiting sender once.
constexpr std::size_t kItemRun = 128;
// A packet read while it arrives also ends a run once this much more of its
// text has been handed to the parser: a run of large items (control pages)
// would otherwise leave the sender idle while they are read, and all of its
// work for after the last one.
constexpr std::uint64_t kItemRunBytes = 65536;

// How much of a source's text the parser has been given.
class CCountingSource final : public IXmlTextSource
{
public:
    explicit CCountingSource(IXmlTextSource& source)
        : mSource(source)
    {
    }
    bool NextPiece(const char*& text, std::size_t& length) override
    {
        if (!mSource.NextPiece(text, length))
            return false;
        mGiven += length;
        return true;
    }
    std::uint64_t GetGiven() const { return mGiven; }

private:
    IXmlTextSource& mSource;
    std::uint64_t mGiven = 0;
};

// Reads exactly as the node it forwards to does, except that one child may
// be read by a reader of its own, which then stands in for the child's node.
class CForwardingReader : public IXmlElem
{
public:
    explicit CForwardingReader(IXmlElem& node)
        : mNode(node)
    {
    }

    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override
    {
        return mNode.StartChildElement(name, type, subtype, attributes);
    }
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override
    {
        mNode.AppendElementText(childName, text, length);
    }
    void EndChildElement(IXmlElem* child) override
    {
        mNode.EndChildElement(mInner && child == mInner.get() ? mInnerNode : child);
    }
    void EndElement(const CCString& name) override { mNode.EndElement(name); }
    void StreamToXml(CXmlWriter&) const override { }

protected:
    // The child's node is read through inner from here on.
    IXmlElem* _ReadChildWith(std::unique_ptr<IXmlElem> inner, IXmlElem* childNode)
    {
        mInner = std::move(inner);
        mInnerNode = childNode;
        return mInner.get();
    }
    bool _HasInner() const { return mInner != nullptr; }

private:
    IXmlElem& mNode;
    std::unique_ptr<IXmlElem> mInner;
    IXmlElem* mInnerNode = nullptr;
};

// The "Data" vector of a streamed response.
class CItemsReader final : public CForwardingReader
{
public:
    CItemsReader(
        CXmlVector& vector, const CCString& name, IReplyItemSink& sink, const CCountingSource* source)
        : CForwardingReader(vector)
        , mVector(vector)
        , mName(name)
        , mSink(sink)
        , mSource(source)
        , mRunFrom(source ? source->GetGiven() : 0)
    {
    }

    void EndChildElement(IXmlElem* child) override
    {
        CForwardingReader::EndChildElement(child);
        // Only a dictionary with nothing left before it: the order holds.
        if (mStopped || mVector.GetSize() != 1 || !mVector[0].IsDict()) {
            mStopped = true;
            return;
        }
        mRun.emplace_back();
        mRun.back().Swap(mVector[0]);
        mVector.RemoveAt(0);
        if (mRun.size() >= kItemRun || (mSource && mSource->GetGiven() - mRunFrom >= kItemRunBytes))
            _Flush();
    }
    void EndElement(const CCString& name) override
    {
        CForwardingReader::EndElement(name);
        _Flush();
    }

private:
    void _Flush()
    {
        if (mRun.empty())
            return;
        mSink.TakeItems(mName, mRun);
        mRun.clear();
        if (mSource)
            mRunFrom = mSource->GetGiven();
    }

    CXmlVector& mVector;
    const CCString mName;
    IReplyItemSink& mSink;
    const CCountingSource* const mSource;
    std::uint64_t mRunFrom;
    std::vector<CXmlContainer> mRun;
    bool mStopped = false;
};

// The children of the "Packet" dictionary.
class CPacketReader final : public CForwardingReader
{
public:
    CPacketReader(CXmlDict& packet, IReplyItemSink& sink, const CCountingSource* source)
        : CForwardingReader(packet)
        , mPacket(packet)
        , mSink(sink)
        , mSource(source)
    {
    }

    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override
    {
        if (_HasInner() && name == kStrPacketData)
            ThrowError(kSocketError, "server xml packet not valid");
        IXmlElem* child = CForwardingReader::StartChildElement(name, type, subtype, attributes);
        if (type == kXmlVector && name == kStrPacketData
            && mPacket.GetValue(kStrPacketType) == kStrTypeResponse) {
            const CCString& request = mPacket.GetValue(kStrPacketName);
            if (mSink.WantsItems(request))
                return _ReadChildWith(
                    std::make_unique<CItemsReader>(*static_cast<CXmlVector*>(child), request, mSink, mSource),
                    child);
        }
        return child;
    }

private:
    CXmlDict& mPacket;
    IReplyItemSink& mSink;
    const CCountingSource* const mSource;
};

// The document: its "Packet" element goes into the scratch dictionary.
class CDocumentReader final : public CForwardingReader
{
public:
    CDocumentReader(CXmlDict& scratch, IReplyItemSink& sink, const CCountingSource* source)
        : CForwardingReader(scratch)
        , mSink(sink)
        , mSource(source)
    {
    }

    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override
    {
        IXmlElem* child = CForwardingReader::StartChildElement(name, type, subtype, attributes);
        if (!_HasInner() && type == kXmlDict && name == kStrPacketRoot)
            return _ReadChildWith(
                std::make_unique<CPacketReader>(*static_cast<CXmlDict*>(child), mSink, mSource), child);
        return child;
    }

private:
    IReplyItemSink& mSink;
    const CCountingSource* const mSource;
};

} // namespace

namespace {

void ReadPacketWith(CXmlReader& reader, CXmlDict& scratch, CReceivedPacket& out, IReplyItemSink* sink,
    const CCountingSource* source)
{
    scratch.Clear();
    // One line per bad packet, logged by the caller, who counts repeats.
    try {
        if (sink) {
            CDocumentReader document(scratch, *sink, source);
            reader.Read(&document, false);
        } else {
            reader.Read(&scratch, false);
        }
    } catch (...) {
        // What was read before the fault: a reply that cannot be read must
        // still find the request that waits for it.
        out = CReceivedPacket();
        const CXmlContainer& partial = scratch.Get(kStrPacketRoot);
        if (partial.IsDict()) {
            out.type = partial.GetDict().GetValue(kStrPacketType);
            out.name = partial.GetDict().GetValue(kStrPacketName);
        }
        scratch.Clear();
        throw;
    }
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

} // namespace

void ReadServerPacket(const std::uint8_t* bytes, std::size_t length, CXmlDict& scratch, CReceivedPacket& out,
    IReplyItemSink* sink)
{
    CXmlReader reader(reinterpret_cast<const char*>(bytes), length);
    ReadPacketWith(reader, scratch, out, sink, nullptr);
}

void ReadServerPacket(IXmlTextSource& source, CXmlDict& scratch, CReceivedPacket& out, IReplyItemSink* sink)
{
    CCountingSource counting(source);
    CXmlReader reader(counting);
    ReadPacketWith(reader, scratch, out, sink, &counting);
}
