#pragma once

// The demo house: a small, plausible home that the test server serves for
// trying the client by hand (./scripts/run.sh --demo) and for rendering its
// windows (./scripts/gallery.sh). Its lists hold devices of every class and
// protocol in folders, triggers and schedules of every kind, action groups
// with steps of every action class, variables, graphical and list control
// pages, and the plugins and built-in interfaces with their status.
//
// Every element is built with the model classes and written in the server's
// form, as the generated test database does, so the client reads exactly
// what a correct server sends. Its time stamps (last changes, next firings,
// the log history) lie around the time it is made for; otherwise the house is
// the same on every run.

#include "foundation/Xml.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace demohouse {

// The database file's root dictionary, in the form the test server loads
// (tests/fakeserver/FakeDatabase.h), for the server's clock at now (seconds
// since 2000-01-01 of local time).
CXmlDict MakeDemoHouse(std::uint64_t now);
// The same as a typed-XML file; "FileIOError" when it cannot be written.
void WriteDemoHouse(const std::string& path, std::uint64_t now);

// The number of elements of each element and folder list, by list word
// ("Device", "DeviceFolder", ...).
std::map<std::string, std::size_t> CountElements(const CXmlDict& house);

} // namespace demohouse
