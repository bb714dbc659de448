// Files that take their name only when the run has succeeded: the -o file,
// the -D picture and the comparison's files are written under a temporary name in the folder of
// their own name and renamed over it at the end, so that a run that fails
// (a bad sequence file, a value refused late, a signal, a full disk) leaves
// any earlier file as it was, and two runs writing one name never
// interleave. Every temporary still pending is removed when the process
// ends otherwise: by quon_exit, or by the signals that would end it.
#pragma once

// The run's pending files, by slot.
// The comparison's files (--report, --report-json, --vcf) take theirs the
// same way.
enum PendingSlot { kPendingOutput, kPendingDotplot, kPendingReport, kPendingReportJson, kPendingVariants, kPendingSlots };

// Creates the temporary for `name` in the slot (which must be free) and
// returns its descriptor, open for writing, with the permissions `name` has
// or, when it does not exist, those a file created there would get. Through
// a symbolic link the file the link names is the one replaced. Returns -1
// with errno set when the temporary cannot be made.
int CreatePendingFile(PendingSlot slot, const char *name);

// Renames the slot's temporary over its name; 0, or the errno of the failure
// (the temporary is then removed). A free slot commits nothing.
int CommitPendingFile(PendingSlot slot);

// Removes the slot's temporary, if it has one.
void DiscardPendingFile(PendingSlot slot);
// Removes every pending temporary.
void DiscardPendingFiles();

// Signals that the run leaves to end the process: each removes the pending
// temporaries first, then ends the process as it would have. A write past
// the file size limit (SIGXFSZ) fails with EFBIG instead, so that the run
// reports it as any failed write. Called once, first thing.
void ArmPendingFileSignals();
