/*
 * Checks what the processor keeps in its buffer and what it reads from the front of it: the
 * transfer name, the multi-file flag and the place of the signature. The table cases feed chunks
 * through a TProcessorRun and compare the state after the last one; separate tests cover the view
 * and trimming. The ReadHeader tests call the parser directly, without a processor, to pin its
 * offsets.
 */
#include "ProcessorFixture.h"
#include "TransferHeader.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using namespace std::string_literals;
using test::TProcessorRun;

const std::string Signature = "\x02\x38\x0B\x08"s;

// Chunks are fed in order, since where the input is cut can change the result; the other fields
// are what is expected after the last chunk. Label also becomes part of the test's name, so it
// must be alphanumeric and unique within its suite.
struct THeaderCase {
    const char* Label;
    std::vector<std::string> Chunks;
    std::string Buffer;
    std::string Name;
    bool Multi;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const THeaderCase& c, std::ostream* os) {
    *os << c.Label;
}

class BufferAndHeader : public testing::TestWithParam<THeaderCase> {};

TEST_P(BufferAndHeader, DerivesBufferNameAndMode) {
    const auto& c = GetParam();
    TProcessorRun run;
    for (const auto& chunk : c.Chunks)
        run.Feed(chunk);
    EXPECT_EQ(run.Buffer(), c.Buffer);
    EXPECT_EQ(run.Processor.TransferName(), c.Name);
    EXPECT_EQ(run.Processor.MultiFileTransfer(), c.Multi);
}

// The s suffix matters: a plain literal would end at its first zero byte. A buffer that is exactly
// one zero byte stays as it is, and the zero goes once another chunk makes the buffer longer;
// three zeros at once leave it empty.
INSTANTIATE_TEST_SUITE_P(
    NulRemoval, BufferAndHeader,
    testing::Values(THeaderCase{"InsideChunk", {"A\0B"s}, "AB", "AB", false},
                    THeaderCase{"LoneNulStaysAndFallsBack", {"\0"s}, "\0"s, "File0", false},
                    THeaderCase{"LoneNulGoesWithNextChunk", {"\0"s, "X"}, "X", "X", false},
                    THeaderCase{"AllNul", {"\0\0\0"s}, "", "File0", false}),
    [](const auto& p) { return p.param.Label; });

// The first byte decides whether there is a name: '/' and 0x80 fall back to File0, while their
// neighbours '0' and 0x7F are accepted. Up to six bytes are then taken whatever they are, so HELLO
// keeps its \r. Literals are split after a hex escape because A, B and C would otherwise be read
// as more of its digits.
INSTANTIATE_TEST_SUITE_P(
    Names, BufferAndHeader,
    testing::Values(
        THeaderCase{"CutToSix", {"12345678"}, "12345678", "123456", false},
        THeaderCase{"TwoBytes", {"AB"}, "AB", "AB", false},
        THeaderCase{"ShortLineKeepsItsBreak", {"HELLO\r\nW"}, "HELLO\r\nW", "HELLO\r", false},
        THeaderCase{"Space", {" ABC"}, " ABC", "File0", false},
        THeaderCase{"Hash", {"#ABC"}, "#ABC", "File0", false},
        THeaderCase{"Slash", {"/ABC"}, "/ABC", "File0", false},
        THeaderCase{"ControlByte",
                    {"\x01"
                     "ABC"},
                    "\x01"
                    "ABC",
                    "File0",
                    false},
        THeaderCase{"Byte80",
                    {"\x80"
                     "ABC"},
                    "\x80"
                    "ABC",
                    "File0",
                    false},
        THeaderCase{"ByteFF",
                    {"\xFF"
                     "ABC"},
                    "\xFF"
                    "ABC",
                    "File0",
                    false},
        THeaderCase{"Del",
                    {"\x7F"
                     "ABC"},
                    "\x7F"
                    "ABC",
                    "\x7F"
                    "ABC",
                    false},
        THeaderCase{"Digit0", {"0ABC"}, "0ABC", "0ABC", false},
        THeaderCase{"Capital", {"Zx"}, "Zx", "Zx", false},
        THeaderCase{"Small", {"ab\tc"}, "ab\tc", "ab\tc", false},
        THeaderCase{"HighByteAfterFirst", {"A\xE9\xFF"}, "A\xE9\xFF", "A\xE9\xFF", false}),
    [](const auto& p) { return p.param.Label; });

// A 0x1C counts only as the very first byte of the buffer, and the name then starts at offset 3.
// With three bytes or fewer there is nothing to name, so File0 is used, but the flag is still set.
INSTANTIATE_TEST_SUITE_P(
    MultiFile, BufferAndHeader,
    testing::Values(
        THeaderCase{
            "NameFromByte3", {"\x1C\r\nDATA01\r\n1.0"}, "\x1C\r\nDATA01\r\n1.0", "DATA01", true},
        THeaderCase{"ShortNameLine", {"\x1C\r\nAB\r\nC"}, "\x1C\r\nAB\r\nC", "AB\r\nC", true},
        THeaderCase{"FsAlone", {"\x1C"}, "\x1C", "File0", true},
        THeaderCase{"FsAndBreakOnly", {"\x1C\r\n"}, "\x1C\r\n", "File0", true},
        THeaderCase{"FsNotAtFront", {"A\x1C\r\nDATA01"}, "A\x1C\r\nDATA01", "A\x1C\r\nDA", false},
        THeaderCase{"FsInLaterChunk", {"A", "\x1C"}, "A\x1C", "A\x1C", false}),
    [](const auto& p) { return p.param.Label; });

// Bytes ahead of a found signature are dropped from the buffer. At offset 16 its four bytes end at
// byte 20 and it is found; at 17 they end at 21 and nothing is dropped. A multi-file flag set by
// an earlier chunk outlives the drop.
INSTANTIATE_TEST_SUITE_P(
    Signature, BufferAndHeader,
    testing::Values(
        THeaderCase{"AtStart", {Signature + "AB"}, Signature + "AB", "File0", false},
        THeaderCase{"AfterTwoBytes", {"XY" + Signature + "AB"}, Signature + "AB", "File0", false},
        THeaderCase{"SplitOverChunks", {"XY\x02\x38", "\x0B\x08"}, Signature, "File0", false},
        THeaderCase{"AtOffset16", {"ABCDEFGHIJKLMNOP" + Signature}, Signature, "File0", false},
        THeaderCase{"AtOffset17NotFound",
                    {"ABCDEFGHIJKLMNOPQ" + Signature},
                    "ABCDEFGHIJKLMNOPQ" + Signature,
                    "ABCDEF",
                    false},
        THeaderCase{"KeepsMultiFileSet", {"\x1C\r\n", Signature}, Signature, "File0", true},
        THeaderCase{"Incomplete",
                    {"XY\x02\x38\x0B"},
                    "XY\x02\x38\x0B",
                    "XY\x02"
                    "8\x0B",
                    false}),
    [](const auto& p) { return p.param.Label; });

TEST(BufferAndHeader, ViewStillShowsBytesDroppedAheadOfSignatureForOnePass) {
    TProcessorRun run;
    run.Feed("XY\r\n" + Signature + "A\r\n");
    EXPECT_EQ(run.Buffer(), Signature + "A\r\n");
    // XY has already left the buffer here, yet the view lists it until the next Feed.
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"XY", Signature + "A"}));
    run.Feed("B");
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{Signature + "A", "B"}));
}

// Lines of eight bytes, "L00000\r\n" upwards, so every offset says where it came from.
std::string NumberedLines(std::size_t bytes) {
    // Line n starts at offset 8n as long as n fits five digits, which holds up to 800,000 bytes.
    std::string text;
    for (std::size_t n = 0; text.size() < bytes; ++n) {
        char line[16];
        std::snprintf(line, sizeof line, "L%05zu\r\n", n);
        text += line;
    }
    // Cuts the last line short when bytes is not a multiple of eight.
    text.resize(bytes);
    return text;
}

TEST(BufferAndHeader, TrimKeepsTheNewestBytesOnlyAboveTheThreshold) {
    // One byte more than the threshold: the first feed stops exactly at it and must lose nothing,
    // then Z alone sets off the trim.
    const std::string stream = NumberedLines(TrimThreshold) + "Z";
    TProcessorRun run;
    run.Feed(stream.substr(0, TrimThreshold), 4095);
    EXPECT_EQ(run.Buffer(), stream.substr(0, TrimThreshold));
    EXPECT_EQ(run.Processor.TransferName(), "L00000");

    run.Feed("Z");
    ASSERT_EQ(run.Buffer().size(), TrimmedSize);
    EXPECT_EQ(run.Buffer(), stream.substr(stream.size() - TrimmedSize));
    // 1,025 bytes gone: the front is now one byte into line 128.
    EXPECT_EQ(run.Processor.TransferName(), "00128\r");
    EXPECT_EQ(run.View.Line(0), "00128");
    EXPECT_EQ(run.View.Line(run.View.Count() - 1), "Z");
}

// Three times the threshold in one Feed must come down to TrimmedSize at once, not by a fixed step
// for each chunk.
TEST(BufferAndHeader, OneHugeChunkIsTrimmedToItsNewestBytes) {
    const std::string stream = NumberedLines(3 * TrimThreshold);
    TProcessorRun run;
    run.Feed(stream);
    EXPECT_EQ(run.Buffer(), stream.substr(stream.size() - TrimmedSize));
}

// The header on its own: where the signature is found decides what is read
// after it, and only a signature wholly inside the header's text counts.
TEST(ReadHeader, SignatureOnlyWithinTheHeadersText) {
    // Runs two offsets beyond the last that fits, so both sides of the limit are tried.
    for (std::size_t at = 0; at + HeaderSignature.size() <= HeaderLength + 2; ++at) {
        // The 0x1C and NAME behind the signature are a lure: a parser that read on past it would
        // set MultiFile or return a name.
        const std::string bytes = std::string(at, 'A') + std::string(HeaderSignature) +
                                  "\x1C"
                                  "xyNAME";
        const THeader header = ReadHeader(bytes);
        if (at + HeaderSignature.size() <= HeaderLength) {
            EXPECT_EQ(header.Signature, at) << at;
            EXPECT_FALSE(header.MultiFile) << at;
            EXPECT_EQ(header.Name, FallbackName) << at;
        } else {
            // Without a signature the name comes from the front, which by this offset holds at
            // least six A's.
            EXPECT_EQ(header.Signature, std::string_view::npos) << at;
            EXPECT_EQ(header.Name, "AAAAAA") << at;
        }
    }
    // A zero byte ends the text: a signature behind it is not there.
    EXPECT_EQ(ReadHeader("AB\0"s + std::string(HeaderSignature)).Signature, std::string_view::npos);
}

TEST(ReadHeader, MultiFileNameStartsThreeBytesIn) {
    // The two bytes after 0x1C are skipped unread: 12 serves as well as a line break.
    const THeader header = ReadHeader("\x1C"
                                      "12DATA01\r\n");
    EXPECT_TRUE(header.MultiFile);
    EXPECT_EQ(header.Name, "DATA01");
    EXPECT_EQ(ReadHeader("\x1C"
                         "12")
                  .Name,
              FallbackName);
    EXPECT_EQ(ReadHeader("").Name, FallbackName);
}

} // namespace
} // namespace lm417
