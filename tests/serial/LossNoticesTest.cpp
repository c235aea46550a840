/*
 * Feeds made-up counter readings to TLineLosses and checks what it reports as news, then checks
 * the wording of the three loss messages and which ports have counters at all. A TLineLosses
 * object remembers its starting counters and which kinds it has told, so one object serves one
 * connection and the order of its checks matters.
 */
#include "LossNotices.h"

#include "Pty.h"

#include <gtest/gtest.h>
#include <vector>

namespace lm417 {
namespace {

// Only what grew since the connection began is news, and each kind is told
// once per connection however it grows later.
TEST(LineLosses, TellsWhatGrewSinceTheConnectionBeganOncePerKind) {
    // Lost and Garbled are what this one check must tell, not totals; they are 0 both when nothing
    // grew and when that kind was told before.
    struct TStep {
        TLineCounters Now;
        std::uint64_t Lost;
        std::uint64_t Garbled;
    };
    // The first two counters are the overruns, the next two the framing and parity errors, the
    // last the breaks. From here {9, 5, 5, 1, 9} gives (9 - 7) + (5 - 2) = 5 lost bytes.
    const TLineCounters start{7, 2, 5, 1, 9};
    const struct {
        const char* What;
        std::vector<TStep> Steps;
    } cases[] = {
        {"nothing grew", {{{7, 2, 5, 1, 9}, 0, 0}, {{7, 2, 5, 1, 9}, 0, 0}}},
        {"breaks are no loss", {{{7, 2, 5, 1, 12}, 0, 0}}},
        {"overruns of both kinds add up, told once",
         {{{9, 5, 5, 1, 9}, 5, 0}, {{20, 5, 5, 1, 9}, 0, 0}}},
        {"framing and parity errors add up, told once",
         {{{7, 2, 6, 3, 9}, 0, 3}, {{7, 2, 60, 3, 9}, 0, 0}}},
        {"each kind on its own",
         {{{7, 2, 8, 1, 9}, 0, 3}, {{8, 2, 8, 1, 9}, 1, 0}, {{30, 2, 90, 1, 9}, 0, 0}}},
        {"a counter that went back starts again from there",
         {{{3, 2, 5, 1, 9}, 0, 0}, {{4, 2, 5, 1, 9}, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // A new object for each case, since what it has told must not carry over. In the last case
        // 7 falls to 3, so the following 4 counts as 1 lost byte.
        TLineLosses losses(start);
        for (std::size_t i = 0; i < c.Steps.size(); ++i) {
            SCOPED_TRACE(i);
            const TLineLosses::TNews news = losses.Check(c.Steps[i].Now);
            EXPECT_EQ(news.LostBytes, c.Steps[i].Lost);
            EXPECT_EQ(news.FormatErrors, c.Steps[i].Garbled);
        }
    }
}

TEST(LineLosses, TheTextsSayWhatWasLostAndWhatToDo) {
    // A count of 1 takes the singular, byte.
    EXPECT_EQ(PortLossText("COM2", 1),
              "The port COM2 lost at least 1 byte of the data received since it was connected: "
              "they came faster than the computer took them from the serial adapter.\nHave the "
              "instrument send that data again. If this happens again, choose a lower rate on "
              "the instrument and in Communication > Port Settings.");
    EXPECT_EQ(LineFormatText("COM1", 9600, 12),
              "The port COM1 received 12 bytes that were garbled on the line (framing or parity "
              "errors): the instrument likely sends at another rate or format than the "
              "program's 9600 baud, 8 data bits, no parity, 1 stop bit.\nSet the instrument's "
              "rate in Communication > Port Settings, or set the instrument to 9600 baud, 8 "
              "data bits, no parity, 1 stop bit.");
    // 32 << 20 is 33,554,432 bytes, shown as 32 MiB.
    EXPECT_EQ(BacklogLossText("COM1", 5000, std::size_t(32) << 20),
              "5000 bytes received on the port COM1 were lost: the window was busy for so long "
              "that the 32 MiB the program keeps for it filled up. What came before and after "
              "them is shown as usual.\nIf a multi-file transfer was in progress, the part they "
              "fell in is not saved under any name, and a box names it once the transfer is "
              "split; have the instrument send that transfer again.");
}

// A pty keeps no counters: nothing is said there, and a closed port has none.
TEST(LineLosses, APseudoTerminalAndAClosedPortHaveNoCounters) {
    test::TPty pty;
    TCommPort port;
    port.SetPort(pty.SlavePath());
    EXPECT_FALSE(port.LineCounters().has_value());
    port.Open();
    // No value, rather than zeros, keeps a line that is not counted apart from one that lost
    // nothing.
    EXPECT_FALSE(port.LineCounters().has_value());
}

} // namespace
} // namespace lm417
