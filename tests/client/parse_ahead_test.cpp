/*
 * Tests reading a run of server packets on helper threads while the caller takes the results in
 * order. Begin opens a run over texts that the caller keeps alive, Take hands out the next packet
 * or returns false to leave it to the caller, and End closes the run. TakeAll plays the caller,
 * turning packets and failures into strings that can be compared with the expected order.
 */
#include "client/ParseAhead.h"

#include "client/ServerPacket.h"
#include "foundation/CCError.h"
#include "foundation/Xml.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// The index goes into both the name and the data, so a packet out of place or with another's data
// shows: 7 reads back as "P7=7".
std::string Broadcast(int index)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Broadcast</Type><Name type=\"string\">P" +
        std::to_string(index) + "</Name><Data type=\"integer\">" + std::to_string(index) + "</Data></Packet>";
}

std::vector<std::pair<const std::uint8_t*, std::size_t>> Texts(const std::vector<std::string>& texts)
{
    // Holds pointers into the strings, not copies, so the strings must stay unchanged until the
    // run has ended.
    std::vector<std::pair<const std::uint8_t*, std::size_t>> out;
    for (const std::string& text : texts)
        out.emplace_back(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return out;
}

// Takes every packet of a run in order, reading the ones left to the caller
// itself as the connection's thread does; a failure reads as "failed: " and
// the error code.
std::vector<std::string> TakeAll(CParseAhead& ahead, const std::vector<std::string>& texts)
{
    std::vector<std::string> names;
    CXmlDict scratch("w");
    for (const std::string& text : texts) {
        CReceivedPacket packet;
        try {
            // False means the packet at this position was not read ahead. Reading the same text
            // here keeps the loop in step with the run.
            if (!ahead.Take(packet))
                ReadServerPacket(
                    reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), scratch, packet, nullptr);
            names.push_back(packet.name.GetStdString() + "=" + packet.data.GetValue().GetStdString());
        } catch (const CCError& error) {
            // An error from either way of reading takes up one entry, so the packets after it keep
            // their positions.
            names.push_back("failed: " + error.GetKind().GetStdString());
        }
    }
    return names;
}

} // namespace

TEST(ParseAhead, PacketsComeInOrderWithEachFailureInItsPlace)
{
    std::vector<std::string> texts;
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) {
        // Damages packets 13, 110, 207, 304, 401 and 498, spread across the run.
        if (i % 97 == 13) {
            texts.push_back("<Packet><broken");
            expected.push_back("failed: FileParseError");
        } else {
            texts.push_back(Broadcast(i));
            expected.push_back("P" + std::to_string(i) + "=" + std::to_string(i));
        }
    }
    CParseAhead ahead(2);
    // Several runs through the same helpers.
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(ahead.Begin(Texts(texts)));
        EXPECT_EQ(TakeAll(ahead, texts), expected);
        ahead.End();
    }
}

TEST(ParseAhead, ShortRunsAndNoHelpersLeaveTheReadingToTheCaller)
{
    // One packet short of the smallest run worth handing out.
    std::vector<std::string> texts(CParseAhead::kMinRun - 1, Broadcast(1));
    CParseAhead ahead(2);
    EXPECT_FALSE(ahead.Begin(Texts(texts)));
    // Closing a run that was refused must be harmless.
    ahead.End();

    texts.assign(50, Broadcast(2));
    CParseAhead none(0);
    EXPECT_FALSE(none.Begin(Texts(texts)));
}

// A run left before its end (the connection's thread failing halfway) frees
// what was read ahead, and the helpers serve the next run.
TEST(ParseAhead, ARunClosedHalfwayFreesWhatWasReadAhead)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i)
        texts.push_back(Broadcast(i));
    CParseAhead ahead(2);
    ASSERT_TRUE(ahead.Begin(Texts(texts)));
    CReceivedPacket packet;
    // Whether the helpers have already read the first packet depends on timing, so both answers
    // are accepted.
    if (ahead.Take(packet)) {
        EXPECT_EQ(packet.name, "P0");
    }
    ahead.End();
    // A second End must do nothing.
    ahead.End();

    ASSERT_TRUE(ahead.Begin(Texts(texts)));
    const std::vector<std::string> names = TakeAll(ahead, texts);
    ahead.End();
    ASSERT_EQ(names.size(), texts.size());
    EXPECT_EQ(names.back(), "P299=299");
}

// Helpers are counted from the cores the process may use (taskset, a
// container's cpuset), not from the machine's.
TEST(ParseAhead, HelpersFollowTheCoresTheProcessMayUse)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int usable = CPU_COUNT(&all);

    // Puts the process's cores back when the test is left, also when an ASSERT returns early.
    struct SRestore
    {
        cpu_set_t set;
        ~SRestore() { sched_setaffinity(0, sizeof set, &set); }
    } restore { all };

    // Pairs of cores and expected helpers: one core gets none, 2 to 6 in the table get two, 7 gets
    // three, and 8 and 12 both get four.
    const std::vector<std::pair<int, unsigned>> cases = { { 1, 0u }, { 2, 2u }, { 4, 2u }, { 6, 2u }, { 7, 3u },
        { 8, 4u }, { 12, 4u } };
    for (const auto& [cores, helpers] : cases) {
        // A machine with fewer cores can't run this case, so it is skipped.
        if (cores > usable)
            continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        // Picks from the cores that are allowed, whose numbers needn't start at 0: from 2, 3 and
        // 5, a case of two cores takes 2 and 3.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        // The count has to be worked out anew on each call, since the cores change between cases.
        EXPECT_EQ(CParseAhead::DefaultHelpers(), helpers) << cores << " cores";
    }
}
