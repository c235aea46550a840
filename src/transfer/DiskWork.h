#pragma once
// IDiskWork: where the processor's and the capture's writes to the disk run.
// A disk that stalls (a sleeping USB disk, a slow network home) must not stop
// the thread that takes the line's bytes and keeps the window answering, so
// the window runs them on a worker thread of their own (WorkerThread.h); a
// tool that only splits runs them in place (TInlineDiskWork).
//
// Run   - a job for the disk, and its done call for the owner
// Drain - the owner waits until every job given is done and its done has run
//
// Jobs run one at a time in the order given, so part files reach the disk in
// the order of their parts, and a capture's bytes in the order they came. A
// job's `done` runs on the owner's thread after the job, never inside another
// of the owner's calls into the worker, and in the order the jobs were given.

#include "WorkerThread.h"

namespace lm417 {

using IDiskWork = IWorkQueue;
using TInlineDiskWork = TInlineWork;

} // namespace lm417
