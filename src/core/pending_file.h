// Files that take their name only when the run has succeeded: the -o file,
// the -D picture and the comparison's files are written under a temporary name in the folder of
// their own name and renamed over it at the end, so that a run that fails
// (a bad sequence file, a value refused late, a signal, a full disk) leaves
// any earlier file as it was, and two runs writing one name never
// interleave. Where the folder does not let this user replace the file (a
// sticky folder such as /tmp, the file another user's) the temporary is
// copied into the file instead, which keeps its owner and permissions.
// Every temporary still pending is removed when the process ends otherwise:
// by quon_exit, or by the signals that would end it.
#pragma once

// The run's pending files, by slot.
// The comparison's files (--report, --report-json, --vcf) take theirs the
// same way.
enum PendingSlot { kPendingOutput, kPendingDotplot, kPendingReport, kPendingReportJson, kPendingVariants, kPendingSlots };

// Where a name given for writing leads once its symbolic links are followed.
struct WriteName {
  // The last name of the chain of links, its folder resolved, whether or
  // not a file of that name exists (malloc'd; null for a descriptor).
  char *path;
  // One of the process's own open descriptors, when the name stands for one
  // (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N); -1 otherwise.
  int descriptor;
  // Whether `path` is another process's descriptor (/proc/PID/fd/N).
  bool foreign;
};
// 0, or the errno that kept the name from being followed (a folder that does
// not exist, a loop of links, no memory). FreeWriteName releases `path`.
int ResolveWriteName(const char *name, WriteName *where);
void FreeWriteName(WriteName *where);

// Opens `name` for writing the way its file is written, and returns the
// descriptor, or -1 with errno set:
// - a regular file, or a name where none is: the slot's temporary (the slot
//   must be free), with the permissions of the file it will replace or,
//   when there is none, those a file created there would get; *pending is
//   set. Through a symbolic link, dangling or not, the file the link names
//   is the one written. A file that will be copied into rather than
//   replaced is opened once for writing here, to find out now whether it
//   can be;
// - a descriptor's name: a duplicate of that descriptor (which must be open
//   for writing), so that a file the shell opened with >> is appended to
//   and never replaced;
// - anything else (a terminal, a pipe, a device): the name itself, opened
//   for writing; another process's descriptor is opened for appending.
int OpenNamedFile(PendingSlot slot, const char *name, bool *pending);

// Gives every pending temporary its name: the files copied into first, the
// renames last, with the ending signals held off meanwhile, so that the
// files of one run take their names together. The temporaries must be
// complete and on disk. Returns 0, or the errno of the first failure with
// its slot in *failed: that temporary is removed, the later ones are left
// pending (quon_exit removes them).
int CommitPendingFiles(PendingSlot *failed);

// Removes the slot's temporary, if it has one.
void DiscardPendingFile(PendingSlot slot);
// Removes every pending temporary.
void DiscardPendingFiles();

// Signals that the run leaves to end the process: each removes the pending
// temporaries first, then ends the process as it would have. A write past
// the file size limit (SIGXFSZ) fails with EFBIG instead, so that the run
// reports it as any failed write. Called once, first thing.
void ArmPendingFileSignals();
