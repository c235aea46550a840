// libFuzzer target: a random stream cut into random chunks goes through the
// transfer processing, and after every chunk the processor's promises are
// checked: the buffer stays bounded and every part file lies directly inside
// the download folder under a name a part can have. After the whole input,
// every part file holds whole lines. Any violation aborts (see Require.h).

#include "DownloadTree.h"
#include "FuzzInput.h"
#include "LineList.h"
#include "Require.h"
#include "TransferProcessor.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>

namespace {

using namespace lm417;
using namespace lm417::fuzz;

const TDownloadTree& Tree() {
    static const TDownloadTree tree{"download"};
    return tree;
}

// The download folder is private and writable, so no part file may fail.
void FailOnPartFileError(const TPartFileError& error) {
    Fail("a part file could not be written: " + error.File.string() + ": " +
         error.Reason.message());
}

void CheckAfterChunk(const TTransferProcessor& processor) {
    Require(processor.TransferBuffer().size() <= TrimThreshold,
            "TransferBuffer holds more than 163,840 bytes after a pass");
    if (const auto wrong = Tree().Violation(); !wrong.empty())
        Fail(wrong);
}

// Every part file is its lines, each followed by CR LF: never empty, and
// ending in a line break.
void CheckPartFiles(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        Require(bytes.ends_with("\r\n"),
                "a part file that is empty or does not end in CR LF: " + entry.path().string());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzTransfer transfer = DecodeFuzzInput({data, size});
    Tree().Clean();

    TLineList list;
    TTransferProcessor processor(list, FailOnPartFileError);
    processor.SetDownloadFolder(Tree().Folder(0));

    std::span<const std::uint8_t> rest(transfer.Stream);
    for (const std::size_t n : transfer.ChunkSizes) {
        processor.DataReceived(rest.first(n));
        rest = rest.subspan(n);
        CheckAfterChunk(processor);
    }
    CheckPartFiles(Tree().Folder(0));
    return 0;
}
