#pragma once

// The test server's answers to the condition editor's script requests. It
// runs no script; the source decides the answer:
//
//   "CompileScriptSource"  a source holding "oops" fails: "ErrorStr" and the
//                          characters of the first "oops" ("ErrorStartPos",
//                          "ErrorEndPos", counted in characters); any other
//                          compiles ("ErrorStr" empty, no formatted source)
//   "ExecuteScriptSource"  "oops" fails as above; otherwise a source holding
//                          "return false" answers "BooleanReturn" false, one
//                          holding "return true" answers true, and any other
//                          answers no Boolean

#include "foundation/Xml.h"

#include <string>
#include <vector>

namespace fakeserver {

class CFakeConditions
{
public:
    static std::vector<std::string> GetMessageNames();
    static CXmlDict Handle(const std::string& name, const CXmlContainer& data);
};

} // namespace fakeserver
