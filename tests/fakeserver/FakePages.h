#pragma once

// The test server's answers to what the control-page editor sends, beyond the
// plain list protocol:
//
//   "FindControlPageUniqueName"      a name no page has and no editor's preview
//                                    page holds: "New Control Page", then " 2",
//                                    " 3" ...
//   "PreviewControlPageElemChange"   "ID"/"Name" of a page, "ControlID" and a
//                                    "PageElem": the element at that index is
//                                    replaced (an index one past the end
//                                    appends), then "ReplacedControlPage" is
//                                    broadcast as for a replace
//   "GetWebBackgroundImageFileList"  the files under data/pages/backgrounds,
//                                    each a dictionary with "FileUIName" (its
//                                    path below the folder)
//   "GetWebControlImageFileList"     Data = a subfolder: the files under
//                                    data/pages/controls/<subfolder>
//   "GetWebBackgroundImageFile"      Data = a name: the file's bytes in base64;
//   "GetWebControlImageFile"         "Folder" and "Name": likewise. A file that
//                                    is not there answers the empty text, as
//                                    the server does
//   "ShowWebBackgroundImagesFolder"  answered empty
//
// Preview pages ("_preview_" + a name) are ordinary pages here: the editor
// adds, replaces and removes them with the list protocol.
//
// The handlers hold the server's lock while they run.

#include "tests/fakeserver/FakeServer.h"

#include <map>
#include <mutex>
#include <string>

namespace fakeserver {

inline constexpr char kPreviewPagePrefix[] = "_preview_";

void InstallPageHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex);

} // namespace fakeserver
