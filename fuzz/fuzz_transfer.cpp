// libFuzzer target: a random stream cut into random chunks goes through the
// transfer processing shown in the window's real view (offscreen). After
// every chunk: the buffer stays bounded, every part file lies directly inside
// the download folder under a name a part can have, and the view's document
// shows exactly the processor's lines, though it was told only what changed.
// After the input the line goes quiet: the part files are each of whole
// lines. Where the rules promise that the chunking cannot matter, a fresh
// processor given the stream in one chunk, and a short stream one byte at a
// time, must save those same part files too. Any violation aborts (see
// Require.h).

#include "DownloadTree.h"
#include "FuzzInput.h"
#include "LineList.h"
#include "Require.h"
#include "TransferProcessor.h"
#include "TransferView.h"
#include "ViewComparison.h"

#include <QApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace lm417;
using namespace lm417::fuzz;
namespace fs = std::filesystem;

constexpr std::size_t ViewFolder = 0;
constexpr std::size_t ChunkingFolder = 1;
// One byte at a time costs a pass over the whole buffer per byte.
constexpr std::size_t ByteByByteLimit = 2000;
constexpr int ViewWidth = 685;
constexpr int ViewHeight = 340;

const TDownloadTree& Tree() {
    static const TDownloadTree tree{"view-download", "chunking-download"};
    return tree;
}

// The download folders are private and writable, so no part file may fail.
void FailOnPartFileError(const TPartFileError& error) {
    Fail("a part file could not be written: " + error.File.string() + ": " +
         error.Reason.message());
}

void CheckAfterChunk(const TTransferProcessor& processor, const TTransferView& view) {
    Require(processor.TransferBuffer().size() <= TrimThreshold,
            "TransferBuffer holds more than 163,840 bytes after a pass");
    if (const auto wrong = Tree().Violation(); !wrong.empty())
        Fail(wrong);
    if (const auto wrong = ViewMismatch(processor.TransferLines(), view); !wrong.empty())
        Fail(wrong);
}

std::map<std::string, std::string> PartFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

// Every part file is its lines, each followed by CR LF: never empty, and
// ending in a line break.
void CheckPartFiles() {
    for (const auto& [name, bytes] : PartFiles(Tree().Folder(ViewFolder)))
        Require(bytes.ends_with("\r\n"), "a part file that is empty or does not end in CR LF");
}

// Whether every chunking of the stream must give the same part files: every
// stream but those where the rules themselves depend on when a pass runs,
// every write succeeding:
// - more than TrimThreshold bytes: where a trim cuts depends on how much had
//   arrived;
// - the header signature anywhere: a pass drops the bytes in front of it only
//   when it stands within the buffer's first 20 bytes, and how far the buffer
//   reaches, or where a split has moved its front, at that pass depends on
//   the chunks.
// NUL bytes need no rule of their own: the buffer holds one only while it is
// its one byte, and that pass reads no header and splits nothing. So the rule
// reads the stream as the buffer holds it, without them.
bool ChunkingCannotMatter(std::span<const std::uint8_t> stream) {
    std::vector<std::uint8_t> bytes(stream.begin(), stream.end());
    std::erase(bytes, std::uint8_t{0});
    if (bytes.size() > TrimThreshold)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.find(HeaderSignature) == std::string_view::npos;
}

// A fresh processor that nothing shows takes the stream in chunks of chunkSize
// bytes into the chunking folder, and the line then goes quiet.
std::map<std::string, std::string> SplitAlone(std::span<const std::uint8_t> stream,
                                              std::size_t chunkSize) {
    Tree().Empty(ChunkingFolder);
    TTransferProcessor processor(nullptr, {.PartFileFailed = FailOnPartFileError});
    processor.SetDownloadFolder(Tree().Folder(ChunkingFolder));
    for (auto rest = stream; !rest.empty();) {
        const std::size_t n = std::min(chunkSize, rest.size());
        processor.DataReceived(rest.first(n));
        rest = rest.subspan(n);
    }
    processor.StreamQuiet();
    Require(!processor.AwaitsMarkerDecision(), "a SUB still waits after the line went quiet");
    if (const auto wrong = Tree().Violation(); !wrong.empty())
        Fail(wrong);
    return PartFiles(Tree().Folder(ChunkingFolder));
}

void CheckOtherChunkings(std::span<const std::uint8_t> stream) {
    const auto files = PartFiles(Tree().Folder(ViewFolder));
    Require(SplitAlone(stream, stream.size()) == files,
            "the stream in one chunk gives other part files than in the fuzzer's chunks");
    if (stream.size() <= ByteByByteLimit)
        Require(SplitAlone(stream, 1) == files,
                "the stream one byte at a time gives other part files than in the fuzzer's "
                "chunks");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The view is a real widget; it needs an application, made once.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static auto app = std::make_unique<QApplication>(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzTransfer transfer = DecodeFuzzInput({data, size});
    Tree().Clean();

    TTransferView view;
    // As wide as in the window: the width decides how long lines wrap.
    view.resize(ViewWidth, ViewHeight);
    TTransferProcessor viewSide(&view, {.PartFileFailed = FailOnPartFileError});
    viewSide.SetDownloadFolder(Tree().Folder(ViewFolder));

    std::span<const std::uint8_t> rest(transfer.Stream);
    for (const std::size_t n : transfer.ChunkSizes) {
        viewSide.DataReceived(rest.first(n));
        rest = rest.subspan(n);
        CheckAfterChunk(viewSide, view);
    }
    viewSide.StreamQuiet();
    CheckAfterChunk(viewSide, view);
    Require(!viewSide.AwaitsMarkerDecision(), "a SUB still waits after the line went quiet");
    CheckPartFiles();
    if (ChunkingCannotMatter(transfer.Stream))
        CheckOtherChunkings(transfer.Stream);
    return 0;
}
