#pragma once

// The test server's script requests. It runs no script: it reports an error
// for a source holding the word "oops" and success for any other.
//
//   "CompileScriptSource"  "AttributedSource" (text that is no formatted
//                          source: clients must not decode it), "ErrorStr",
//                          "ErrorStartPos" and "ErrorEndPos" (the characters
//                          of the first "oops", counted in characters)
//   "ExecuteScriptSource"  "ErrorStr", "ErrorStartPos", "ErrorEndPos" the same way;
//                          without an error, a source holding "return false"
//                          answers "BooleanReturn" false, one holding "return
//                          true" answers true, and any other answers none

#include "foundation/Xml.h"

#include <string>
#include <vector>

namespace fakeserver {

class CFakeScripts
{
public:
    static std::vector<std::string> GetMessageNames();
    static CXmlDict Handle(const std::string& name, const CXmlContainer& data);
};

} // namespace fakeserver
