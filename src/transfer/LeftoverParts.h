#pragma once
// The hidden temporary part files that a copy of this program left behind
// when it was killed while writing parts (see PartFileWriter.cpp) go, and
// nothing else ever does.
//
// LeftoverPartPid    - the PID in a temporary part file's name
// RemoveLeftoverParts - removes a folder's leftovers whose copy no longer runs
//
// Only entries named exactly ".NAME.lm417-PID-N.tmp" go, and only when they
// are regular files of this user and no process PID runs: never the files of
// a copy that is still writing, never a link, a folder or anything else. A
// PID taken since by an unrelated process keeps its file: it stays rather
// than risk another's. Runs on the calling thread; failures (a folder that
// cannot be read, a file that cannot be removed) are skipped in silence, as
// nothing is lost by leaving such a file.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace lm417 {

// The PID in a temporary part file's name; 0 when name is not one.
pid_t LeftoverPartPid(std::string_view name);

// folder: empty for the current folder. Returns how many files went.
std::size_t RemoveLeftoverParts(const std::filesystem::path& folder) noexcept;

} // namespace lm417
