#pragma once

// What a waiting packet may do to the server's data. A request that only
// asks, given up because the server stopped answering, was nobody's action
// that may or may not have been done (CutOffBySilence.h). Any thread.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

enum class ERequestKind { kReads, kChanges, kUnknown };

// A request (packet type 4, to the server or to a plugin) by its name and,
// where one name both asks and acts, its payload; kUnknown for a name that
// the client does not send. A request the client starts to send is named in
// its list there.
ERequestKind RequestKind(const CCString& name, const CXmlContainer& payload);

// Any command may change the server's data; a request unless it reads. A
// request not known here counts as a change, so that no action the user may
// have made goes untold.
bool MayChangeServerData(int packetType, const CCString& name, const CXmlContainer& payload);
