#pragma once
// The simulator's command line.

#include <cstdint>
#include <optional>
#include <string>

namespace lm417::sim {

enum class TTrigger { OnCr, Now };

struct TSimOptions {
    std::string LinkPath; // where the link to the pseudo-terminal goes
    std::string SendFile; // empty: the built-in sample transfer
    bool Stream = false;  // endless lines instead of a transfer
    // The stream's readings joined into lines of at least this many bytes;
    // 0: one line without end. None: a line per reading.
    std::optional<std::size_t> StreamLineLength;
    TTrigger Trigger = TTrigger::OnCr;
    long Baud = 9600;    // 0: as fast as the line takes
    std::string LogFile; // receives a copy of every byte sent
    // Random multi-file transfers from this seed, one after another.
    std::optional<std::uint64_t> RandomSeed;
    std::string ExpectFolder; // receives the part files each transfer must give
    std::string BlockFolder;  // the program's download folder, to block parts in
    long Seconds = 0;         // 0: transfers without end
};

constexpr const char* Usage =
    "usage: lm417-sim (--port COMn | --link PATH)\n"
    "                 [--send FILE | --stream [--line-length N] |\n"
    "                  --random-transfers SEED [--expect DIR]\n"
    "                  [--block-in DIR] [--seconds N]] [--on-cr | --now] [--baud N]\n"
    "                 [--log FILE]\n"
    "\n"
    "A simulated instrument on a pseudo-terminal.\n"
    "  --port COMn   put the link COMn into the program's ports folder\n"
    "  --link PATH   put the link at PATH\n"
    "  --send FILE   send FILE instead of the built-in sample transfer\n"
    "  --stream      send numbered measurement lines without end\n"
    "  --line-length N\n"
    "                join the stream's readings with a space and break a line\n"
    "                once it holds N bytes; 0: never\n"
    "  --random-transfers SEED\n"
    "                send random multi-file transfers one after another; a marker\n"
    "                line goes in one write once the line has drained, or is cut\n"
    "                after its SUB, now and then for just short of the program's\n"
    "                quiet time; a transfer follows once the one before has been\n"
    "                quiet for the program's quiet time, or just past it; NUL\n"
    "                bytes, lone LF breaks, SUB in data lines and markers glued\n"
    "                to the next line come as line noise\n"
    "  --expect DIR  write the part files each transfer must give into DIR\n"
    "  --block-in DIR\n"
    "                the program's download folder: now and then put a folder in\n"
    "                the way of a part while its transfer goes out\n"
    "  --seconds N   start no transfer after N seconds, but one more after a\n"
    "                blocked part so that it gets written; then print 'finished:'\n"
    "  --on-cr       send when a carriage return arrives (default; random\n"
    "                transfers start at the first); one that arrives while a\n"
    "                transfer is going out is answered with nothing, as an\n"
    "                instrument starts no transfer in the middle of another\n"
    "  --now         send once, at start\n"
    "  --baud N      pace at N baud, 10 bits a byte (default 9600; 0: no pacing)\n"
    "  --log FILE    copy every byte sent into FILE\n"
    "A value may also follow its option after '=', as in --baud=0.\n"
    "Prints 'ready: DEVICE' once the link exists, then what it receives.\n"
    "Never removes or replaces what it did not make: when something is at the\n"
    "link's place already (a port link of yours, say), it refuses to start.\n"
    "Ends on SIGINT or SIGTERM and removes the link it made.\n";

// The options from main's argc and argv (a value follows its option or
// comes after '='), or nothing with a message in error.
std::optional<TSimOptions> ParseSimOptions(int argc, char* const* argv, std::string& error);

} // namespace lm417::sim
