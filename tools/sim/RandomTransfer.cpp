#include "RandomTransfer.h"

#include <string_view>

namespace lm417::sim {

namespace {

constexpr char Sub = '\x1a';
constexpr std::string_view MorePartsLine{"\x1a\x1c\r\n"};
// What follows the SUB of a more-parts marker cut after it.
constexpr std::string_view MarkerRest{"\x1c\r\n"};
constexpr std::string_view LastPartMarker{"\x1a"};
constexpr int MaxParts = 5;
constexpr int MaxDataLines = 150;
constexpr int MaxLineLength = 100;
constexpr double CutMarkerShare = 0.5;
constexpr double BlockedTransferShare = 0.2;

} // namespace

std::string TRandomTransfers::PartName() {
    constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = "S00000";
    std::uint64_t n = PartCounter++;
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
        int byte = rare(Random) ? anyByte(Random) : printable(Random);
        if (byte == '\r' || byte == '\n' || byte == Sub)
            byte = '\t';
        line += static_cast<char>(byte);
    }
    return line;
}

TRandomTransfer TRandomTransfers::Next() {
    std::uniform_int_distribution<int> partCount(1, MaxParts);
    std::uniform_int_distribution<int> lineCount(0, MaxDataLines);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    std::bernoulli_distribution cutMarker(CutMarkerShare);
    std::bernoulli_distribution blockPart(BlockedTransferShare);
    TRandomTransfer transfer;
    const int parts = partCount(Random);
    std::string text = "\x1c\r\n";
    for (int part = 0; part < parts; ++part) {
        if (part > 0)
            text +=
                "LM-417 FILE " + std::to_string(part + 1) + "/" + std::to_string(parts) + "\r\n";
        TExpectedPart expected{PartName(), {}};
        // The name line: the name, then plain text, so that the transfer's
        // header can never hold the signature that realigns the buffer.
        std::string nameLine = expected.Name;
        for (int i = lineCount(Random) % 20; i > 0; --i)
            nameLine += static_cast<char>(printable(Random));
        expected.File = nameLine + "\r\n";
        for (int i = lineCount(Random); i > 0; --i)
            expected.File += DataLine() + "\r\n";
        text += expected.File + "END\r\n";
        const bool last = part + 1 == parts;
        if (!last && cutMarker(Random)) {
            transfer.Pieces.push_back({std::move(text) + Sub, TPause::None});
            transfer.Pieces.push_back({std::string(MarkerRest), TPause::OnePoll});
        } else {
            transfer.Pieces.push_back({std::move(text), TPause::None});
            transfer.Pieces.push_back(
                {std::string(last ? LastPartMarker : MorePartsLine), TPause::Drained});
        }
        text.clear();
        transfer.Parts.push_back(std::move(expected));
    }
    if (blockPart(Random))
        transfer.Blocked =
            std::uniform_int_distribution<std::size_t>(0, transfer.Parts.size() - 1)(Random);
    return transfer;
}

} // namespace lm417::sim
