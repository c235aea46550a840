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
// NUL, CR and LF, SUB included, only never first (a SUB at a line's start
// ends the transfer). The line noise the program must bear is in the stream
// but not in the files: NUL bytes anywhere, data lines ended by a lone LF,
// and now and then a more-parts marker glued to the next part's title line.
//
// Where a poll of the program may cut the stream is part of the test, so the
// pieces say where the sender pauses. About half the more-parts markers go
// out whole, in one write once the line has drained; the others are cut
// between SUB and FS: the SUB ends the part's data, and FS CR LF follows only
// after the program has read the SUB and polled again, so that it holds a
// lone SUB at the end and must wait for the next byte to know what it was.
// A third of the cut markers pause between SUB and FS for 0.30 to 0.34 s
// after the SUB was written, just short of the program's quiet time. The
// last SUB goes out whole too; the sender then keeps the line quiet until the
// program takes the transfer as ended, or, for a third of the transfers that
// block no part, for a gap of 0.5 to 0.7 s after the SUB was written, just
// past the quiet time.
//
// About one transfer in five names a part to be blocked: the sender puts a
// folder of the part's name in the way, so that the program fails on it and
// must write it later.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lm417::sim {

// What the sender waits for before a piece; a piece after a pause goes out
// in one write.
enum class TPause {
    None,    // nothing: it follows the piece before at once
    Drained, // the line has drained and a few polls have passed
    OnePoll, // the line has drained and one poll has passed
    Written, // the piece's SinceWrite has passed since the piece before was written
};

struct TPiece {
    std::string Bytes;
    TPause Before = TPause::None;
    std::chrono::milliseconds SinceWrite{0};
    // How many of the transfer's parts were wholly sent before this piece.
    std::size_t PartsBefore = 0;
};

struct TExpectedPart {
    std::string Name;
    std::string File; // the part file's bytes
};

struct TRandomTransfer {
    std::vector<TPiece> Pieces;
    std::vector<TExpectedPart> Parts;
    // The index in Parts of the part to put a folder in the way of.
    std::optional<std::size_t> Blocked;
    // The silence after the last SUB was written, before the next transfer;
    // none: until the program has surely taken the transfer as ended.
    std::optional<std::chrono::milliseconds> GapAfter;
};

class TRandomTransfers {
public:
    explicit TRandomTransfers(std::uint64_t seed) : Random(seed) {}

    TRandomTransfer Next();

private:
    std::string PartName();
    std::string DataLine();
    // The bytes with a NUL put in now and then.
    std::string WithNulBytes(std::string bytes);

    std::mt19937_64 Random;
    std::uint64_t PartCounter = 0;
};

} // namespace lm417::sim
