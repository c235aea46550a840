#pragma once
// Random multi-file transfers for the soak run, each with the part files that
// the program must write for it, so that a long run can be checked byte for
// byte afterwards.
//
// A transfer is FS CR LF, then its parts: the first opens with its name line,
// every later one with a title line (the split skips the line after a marker),
// then data lines and an END line (the split skips the line before a marker).
// A part ends in a SUB FS CR LF line, the last one in a lone SUB with no line
// break after it: a CR LF there would stay at the front of the program's
// buffer, and the next transfer would then not start with FS.
//
// Names are unique for the whole run ("S" and five base-36 digits of a part
// counter), so no part file replaces another. Data lines hold any byte but
// NUL (the program drops it), CR, LF and SUB (which ends a part).
//
// The marker lines are pieces of their own: the sender writes each in one
// write() once the line has drained, so that no poll of the program can cut a
// SUB from its FS.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lm417::sim {

struct TPiece {
    std::string Bytes;
    // A marker: written in one write(), once the program has read all before it.
    bool Marker = false;
};

struct TExpectedPart {
    std::string Name;
    std::string File; // the part file's bytes
};

struct TRandomTransfer {
    std::vector<TPiece> Pieces;
    std::vector<TExpectedPart> Parts;
};

class TRandomTransfers {
public:
    explicit TRandomTransfers(std::uint64_t seed) : Random(seed) {}

    TRandomTransfer Next();

private:
    std::string PartName();
    std::string DataLine();

    std::mt19937_64 Random;
    std::uint64_t PartCounter = 0;
};

} // namespace lm417::sim
