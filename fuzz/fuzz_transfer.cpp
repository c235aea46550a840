// libFuzzer target: a random stream cut into random chunks goes through the
// transfer processing twice, once onto the plain line list and once onto the
// window's real view (offscreen), each processor with its own download
// folder. After every chunk: the buffer stays bounded, every part file lies
// directly inside its download folder under a name a part can have, and the
// view holds what the list holds, the two processors agreeing on name, mode
// and buffer. After the input: both folders hold the same part files, each
// of whole lines. Any violation aborts (see Require.h).

#include "DownloadTree.h"
#include "FuzzInput.h"
#include "LineList.h"
#include "Require.h"
#include "TransferProcessor.h"
#include "TransferView.h"
#include "ViewComparison.h"

#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace {

using namespace lm417;
using namespace lm417::fuzz;
namespace fs = std::filesystem;

constexpr std::size_t ListFolder = 0;
constexpr std::size_t ViewFolder = 1;
constexpr int ViewWidth = 685;
constexpr int ViewHeight = 340;

const TDownloadTree& Tree() {
    static const TDownloadTree tree{"list-download", "view-download"};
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
    Require(viewSide.TransferBuffer() == listSide.TransferBuffer(),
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
    CheckPartFiles();
    return 0;
}
