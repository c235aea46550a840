// make_parts_transfer: writes one multi-file transfer of PARTS parts of about
// SIZE bytes each to standard output, the same transfer the split benchmarks
// cut, so that docs/measure-split can time the tool on it from the outside.
//   make_parts_transfer PARTS SIZE

#include "PartsTransfer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_parts_transfer PARTS SIZE\n");
        return 2;
    }
    const std::string transfer = lm417::bench::PartsTransfer(std::strtoul(argv[1], nullptr, 10),
                                                             std::strtoul(argv[2], nullptr, 10),
                                                             lm417::bench::TPartNames::Distinct);
    if (std::fwrite(transfer.data(), 1, transfer.size(), stdout) != transfer.size() ||
        std::fflush(stdout) != 0) {
        std::perror("make_parts_transfer");
        return 1;
    }
    return 0;
}
