#pragma once
// TFile: owns one C stream and closes it on every way out, as TUniqueFd does
// a descriptor. For files only read, or written where a lost close error
// costs nothing (a tool's log): a writer that must hear it calls fclose.

#include <cstdio>
#include <memory>

namespace lm417 {

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

} // namespace lm417
