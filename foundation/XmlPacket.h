#pragma once

// A message between the client and the server: a name and a typed XML
// payload. The payload's element name is "Data", or "Error" for an error
// reply, whose dictionary holds "Type" (the error kind) and "Description"
// (its message).
//
// Only what the command handlers need lives here so far; the connection layer
// adds the server packet, the packet types and the wire form.

#include "foundation/CCError.h"
#include "foundation/CCString.h"
#include "foundation/Xml.h"

// Packet words.
inline constexpr char kPacketData[] = "Data";
inline constexpr char kPacketError[] = "Error";
inline constexpr char kPacketType[] = "Type";
inline constexpr char kPacketDescription[] = "Description";

// The empty payload: a string value named "Data" with empty text. It stands
// for an absent payload. Each thread has its own instance, because use counts
// of typed XML nodes are not locked.
const CXmlContainer& GetEmptyPayload();

class CXmlPacket
{
public:
    // The payload is a copy of the container renamed "Data"; the caller's
    // container keeps its own name.
    CXmlPacket(const CCString& name, const CXmlContainer& payload);
    // The payload is the "Error" dictionary of the error's kind and message.
    CXmlPacket(const CCString& name, const CCError& error);
    CXmlPacket(const CXmlPacket& other) = default;
    CXmlPacket& operator=(const CXmlPacket& other) = default;
    virtual ~CXmlPacket();

    const CCString& GetName() const { return mName; }
    const CXmlContainer& GetData() const { return mPayload; }
    // True when the payload is an error reply.
    bool IsError() const { return mPayload.GetName() == kPacketError; }

protected:
    CCString mName;
    CXmlContainer mPayload;
};
