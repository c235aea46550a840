/*
 * Builds each random transfer in two forms side by side: the pieces a sender puts on the line and
 * the part files that must come out of them. Next writes name and data lines to both, and puts
 * title lines, END lines, markers and noise into the stream alone. Every draw comes from one
 * generator whose state runs on from call to call, so adding, dropping or moving a draw changes
 * what a seed gives from there on. The part counter runs on too, so names do not start over with a
 * new transfer.
 */
#include "RandomTransfer.h"

#include "Markers.h"

#include <string>
#include <string_view>

namespace lm417::sim {

namespace {

constexpr char Sub = static_cast<char>(SubByte);
const std::string MorePartsLine = std::string(MorePartsMarker) + "\r\n";
// A more-parts marker that the next part's title line follows without a break.
constexpr std::string_view GluedMarker = MorePartsMarker;
// What follows the SUB of a more-parts marker cut after it.
const std::string MarkerRest = std::string(MorePartsMarker.substr(1)) + "\r\n";
constexpr int MaxParts = 5;
constexpr int MaxDataLines = 150;
constexpr int MaxLineLength = 100;
constexpr double CutMarkerShare = 0.5;
constexpr double BlockedTransferShare = 0.2;
// Shares of the line noise and of the pauses near the quiet time.
constexpr double NearQuietShare = 1.0 / 3;
constexpr double LoneLineFeedShare = 0.1;
constexpr double GluedMarkerShare = 0.25;
constexpr double NulByteShare = 0.002;
constexpr std::chrono::milliseconds ShortestPauseInMarker{300};
// Short of the quiet time by a margin for the simulator's own lateness.
constexpr std::chrono::milliseconds LongestPauseInMarker{340};
constexpr std::chrono::milliseconds ShortestGap{500};
constexpr std::chrono::milliseconds LongestGap{700};

} // namespace

std::string TRandomTransfers::PartName() {
    constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = "S00000";
    std::uint64_t n = PartCounter++;
    // Fills the digits from the right and stops before the S: counter 37 leaves 1 in the last
    // place and 1 in the next, giving S00011. Five digits hold 36^5 = 60,466,176 names before they
    // repeat.
    for (std::size_t i = name.size() - 1; i > 0 && n > 0; --i, n /= 36)
        name[i] = digits[n % 36];
    return name;
}

std::string TRandomTransfers::DataLine() {
    std::uniform_int_distribution<int> length(0, MaxLineLength);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    std::uniform_int_distribution<int> anyByte(0x01, 0xFF);
    std::bernoulli_distribution rare(0.1);
    std::string line;
    for (int i = length(Random); i > 0; --i) {
        // About one byte in ten comes from the full range, which starts at 1: a NUL here would
        // land in the expected file as well.
        int byte = rare(Random) ? anyByte(Random) : printable(Random);
        // These would end the line or the transfer early, so a tab takes their place and the drawn
        // length still holds.
        if (byte == '\r' || byte == '\n' || (byte == Sub && line.empty()))
            byte = '\t';
        line += static_cast<char>(byte);
    }
    return line;
}

std::string TRandomTransfers::WithNulBytes(std::string bytes) {
    std::bernoulli_distribution nul(NulByteShare);
    std::string noisy;
    noisy.reserve(bytes.size() + bytes.size() / 100);
    for (const char byte : bytes) {
        // The NUL goes before a byte, never after the last one, so a SUB that ends the bytes stays
        // last and the cut marker still breaks right behind it.
        if (nul(Random))
            noisy += '\0';
        noisy += byte;
    }
    return noisy;
}

TRandomTransfer TRandomTransfers::Next() {
    std::uniform_int_distribution<int> partCount(1, MaxParts);
    std::uniform_int_distribution<int> lineCount(0, MaxDataLines);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    std::bernoulli_distribution cutMarker(CutMarkerShare);
    std::bernoulli_distribution blockPart(BlockedTransferShare);
    std::bernoulli_distribution nearQuiet(NearQuietShare);
    std::bernoulli_distribution loneLineFeed(LoneLineFeedShare);
    std::bernoulli_distribution glued(GluedMarkerShare);
    const auto between = [this](std::chrono::milliseconds low, std::chrono::milliseconds high) {
        return std::chrono::milliseconds(
            std::uniform_int_distribution<std::chrono::milliseconds::rep>(low.count(),
                                                                          high.count())(Random));
    };
    const auto pauseInMarker = [&] { return between(ShortestPauseInMarker, LongestPauseInMarker); };
    TRandomTransfer transfer;
    const int parts = partCount(Random);
    std::string text = std::string(TransferStartLine) + "\r\n";
    for (int part = 0; part < parts; ++part) {
        if (part > 0)
            text +=
                "LM-417 FILE " + std::to_string(part + 1) + "/" + std::to_string(parts) + "\r\n";
        TExpectedPart expected{PartName(), {}};
        // The name line: the name, then plain text, so that the transfer's
        // header can never hold the signature that realigns the buffer.
        std::string nameLine = expected.Name;
        // Reuses the line count draw: modulo 20 leaves 0 to 19 more characters.
        for (int i = lineCount(Random) % 20; i > 0; --i)
            nameLine += static_cast<char>(printable(Random));
        expected.File = nameLine + "\r\n";
        text += expected.File;
        for (int i = lineCount(Random); i > 0; --i) {
            const std::string line = DataLine();
            expected.File += line + "\r\n";
            text += line + (loneLineFeed(Random) ? "\n" : "\r\n");
        }
        text += "END\r\n";
        const bool last = part + 1 == parts;
        if (!last && cutMarker(Random)) {
            // PartsBefore is still part here, as this piece carries that part's own data; the
            // marker pieces below say part + 1. For the first part that is 0, then 1.
            transfer.Pieces.push_back(
                {WithNulBytes(std::move(text) + Sub), TPause::None, {}, std::size_t(part)});
            if (nearQuiet(Random))
                transfer.Pieces.push_back(
                    {MarkerRest, TPause::Written, pauseInMarker(), std::size_t(part) + 1});
            else
                transfer.Pieces.push_back({MarkerRest, TPause::OnePoll, {}, std::size_t(part) + 1});
        } else {
            transfer.Pieces.push_back(
                {WithNulBytes(std::move(text)), TPause::None, {}, std::size_t(part)});
            const std::string_view marker = last            ? LastPartMarker
                                            : glued(Random) ? GluedMarker
                                                            : MorePartsLine;
            transfer.Pieces.push_back(
                {std::string(marker), TPause::Drained, {}, std::size_t(part) + 1});
        }
        // The moved-from string has no set content, so it is emptied before the next part's title
        // line is added.
        text.clear();
        transfer.Parts.push_back(std::move(expected));
    }
    // At least one part exists, so size() - 1 cannot wrap. The second draw is made only when no
    // part is blocked: about 0.8 × 1/3, or 27 in 100 transfers, get a gap.
    if (blockPart(Random))
        transfer.Blocked =
            std::uniform_int_distribution<std::size_t>(0, transfer.Parts.size() - 1)(Random);
    // Only where no part waits: the program fails on a blocked part after the
    // quiet time, and the folder must still be in its way then.
    else if (nearQuiet(Random))
        transfer.GapAfter = between(ShortestGap, LongestGap);
    return transfer;
}

} // namespace lm417::sim
