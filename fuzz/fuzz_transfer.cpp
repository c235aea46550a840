// libFuzzer target: a random stream cut into random chunks goes through the
// transfer processing twice, once onto the plain line list and once onto the
// window's real view (offscreen), each processor with its own download
// folder. After every chunk: the buffer stays bounded, every part file lies
// directly inside its download folder under a name a part can have, and the
// view holds what the list holds, the two processors agreeing on name, mode
// and buffer. After the input the line goes quiet: both folders hold the same
// part files, each of whole lines. Where the rules promise that the chunking
// cannot matter, a fresh processor given the stream in one chunk, and a short
// stream one byte at a time, must save those same part files too. Any
// violation aborts (see Require.h).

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

constexpr std::size_t ListFolder = 0;
constexpr std::size_t ViewFolder = 1;
constexpr std::size_t ChunkingFolder = 2;
// One byte at a time costs a pass over the whole buffer per byte.
constexpr std::size_t ByteByByteLimit = 2000;
constexpr int ViewWidth = 685;
constexpr int ViewHeight = 340;

const TDownloadTree& Tree() {
    static const TDownloadTree tree{"list-download", "view-download", "chunking-download"};
    return tree;
}

// The download folders are private and writable, so no part file may fail.
void FailOnPartFileError(const TPartFileError& error) {
    Fail("a part file could not be written: " + error.File.string() + ": " +
         error.Reason.message());
}

void CheckAfterChunk(const TTransferProcessor& listSide, const TLineList& list,
                     const TTransferProcessor& viewSide, const TTransferView& view) {
    Require(listSide.TransferBuffer().size() <= TrimThreshold,
            "TransferBuffer holds more than 163,840 bytes after a pass");
    Require(list.UpdateDepth() == 0, "the view's update bracket is left open after a pass");
    if (const auto wrong = Tree().Violation(); !wrong.empty())
        Fail(wrong);
    if (const auto wrong = ViewMismatch(list, view); !wrong.empty())
        Fail(wrong);
    Require(viewSide.TransferName() == listSide.TransferName(),
            "TransferName differs between the view and the list");
    Require(viewSide.MultiFileTransfer() == listSide.MultiFileTransfer(),
            "MultiFileTransfer differs between the view and the list");
    Require(std::ranges::equal(viewSide.TransferBuffer(), listSide.TransferBuffer()),
            "TransferBuffer differs between the view and the list");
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
// ending in a line break. Both processors saved the same parts.
void CheckPartFiles() {
    const auto files = PartFiles(Tree().Folder(ListFolder));
    for (const auto& [name, bytes] : files)
        Require(bytes.ends_with("\r\n"), "a part file that is empty or does not end in CR LF");
    Require(PartFiles(Tree().Folder(ViewFolder)) == files,
            "the view's processor saved other part files than the list's");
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

// A fresh processor on a plain list takes the stream in chunks of chunkSize
// bytes into the chunking folder, and the line then goes quiet.
std::map<std::string, std::string> SplitAlone(std::span<const std::uint8_t> stream,
                                              std::size_t chunkSize) {
    Tree().Empty(ChunkingFolder);
    TLineList list;
    TTransferProcessor processor(list, {.PartFileFailed = FailOnPartFileError});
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
    const auto files = PartFiles(Tree().Folder(ListFolder));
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

    TLineList list;
    TTransferProcessor listSide(list, {.PartFileFailed = FailOnPartFileError});
    listSide.SetDownloadFolder(Tree().Folder(ListFolder));
    TTransferView view;
    // As wide as in the window: the width decides how long lines wrap.
    view.resize(ViewWidth, ViewHeight);
    TTransferProcessor viewSide(view, {.PartFileFailed = FailOnPartFileError});
    viewSide.SetDownloadFolder(Tree().Folder(ViewFolder));

    std::span<const std::uint8_t> rest(transfer.Stream);
    for (const std::size_t n : transfer.ChunkSizes) {
        listSide.DataReceived(rest.first(n));
        viewSide.DataReceived(rest.first(n));
        rest = rest.subspan(n);
        CheckAfterChunk(listSide, list, viewSide, view);
    }
    listSide.StreamQuiet();
    viewSide.StreamQuiet();
    CheckAfterChunk(listSide, list, viewSide, view);
    Require(!listSide.AwaitsMarkerDecision(), "a SUB still waits after the line went quiet");
    CheckPartFiles();
    if (ChunkingCannotMatter(transfer.Stream))
        CheckOtherChunkings(transfer.Stream);
    return 0;
}
