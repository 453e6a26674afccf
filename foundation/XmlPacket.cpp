/*
 * Builds packet payloads from containers or errors, and hands out a per-thread empty one.
 */
#include "foundation/XmlPacket.h"

const CXmlContainer& GetEmptyPayload()
{
    thread_local const CXmlContainer empty(kXmlString, kPacketData);
    return empty;
}

CXmlPacket::CXmlPacket(const CCString& name, const CXmlContainer& payload)
    : mName(name)
    , mPayload(payload)
{
    // Renamed here so that no payload passed in can look like an error reply to IsError.
    mPayload.SetName(kPacketData);
}

CXmlPacket::CXmlPacket(const CCString& name, const CCError& error)
    : mName(name)
{
    CXmlDict dict(kPacketError);
    dict[kPacketType].SetString(error.GetKind());
    dict[kPacketDescription].SetString(error.GetMessage());
    mPayload = CXmlContainer(dict);
}

CXmlPacket::~CXmlPacket() = default;
