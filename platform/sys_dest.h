// Result destinations: checked before the work, written after it, and put
// in place only when the whole result is there.
//
//   SysDest d;
//   if (sys_dest_prepare(&d, path) != 0) ...      // before the work
//   ... compute ...
//   if (sys_dest_open(&d) != 0) ...               // the stream: d.stream
//   ... write ...
//   ok ? sys_dest_commit(&d) : sys_dest_abort(&d);
//
// An ordinary file (or a new name) is written to a temporary file in the
// destination's directory and renamed over the destination at commit, so an
// older result survives a failed or interrupted write whole. Where no
// rename can replace the destination (a file mounted over it, as containers
// hand one to a program), the whole result is copied into it in place: it
// keeps its own inode and permission bits, less any set-id or sticky bit.
// The copy begins only when the room for all of it is certain; otherwise
// the destination stays as it was. Blocks it shares with another file (a
// reflink) are unshared first, as rewriting them takes new ones; on a file
// system that can share blocks but not unshare them, the free space it
// reports must hold the result. Copies into one file are made one at a
// time: each holds the file's lock (flock) from its reservation to its
// sync, and one that finds the file locked waits for it. A whole result is
// removed only once it has arrived; when the copy fails too, its temporary
// file stays and the record names it (while it is there). Killed during the
// copy, the destination is part old, part new, and the whole result is in
// the temporary file. A destination that is not an ordinary file (a pipe, a
// terminal, a device), or a link to one, is opened by its own name and
// written directly.
//
// A name of one of the process's own open descriptors (/dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/<pid>/fd/N, or a link to
// one of them) is written through a dup of that descriptor, whatever it is
// open on, never reopened: it shares the file offset and O_APPEND, so
// `>> log` keeps what the log held and a process substitution gets the
// bytes. Standard output and standard error are flushed when the stream is
// opened, so that the lines printed before stay ahead of the result. A
// descriptor that is not open for writing is refused by sys_dest_prepare.
//
// A result named as the process's own standard output or standard error,
// or as another descriptor on the same file, takes that stream to itself
// (sys_dest_take_std_stream, before anything is printed): the lines
// printed there go to the other standard stream for the run, so that the
// result's bytes are those a file of that name would get.
#pragma once

#include <cstdio>

// Room for a resolved destination path and its temporary sibling.
constexpr int SYS_DEST_PATH_SIZE = 4096;

struct SysDest {
  char path[SYS_DEST_PATH_SIZE];  // the destination; a file's with its links resolved
  char temp[SYS_DEST_PATH_SIZE];  // the temporary file while it is open or kept, else ""
  int kept;                       // 1: the commit left the whole result in temp
  int direct;                     // 1: written in place, not through a temporary file
  int terminal;                   // 1: the destination is a terminal
  int descriptor;                 // the process's own descriptor that path names, else -1
  std::FILE* stream;              // open between sys_dest_open and commit/abort
};

// Checks that the result can be written to path: for an ordinary or new
// file, that its directory exists and a file can be created there (no file
// is left behind); for a descriptor of the process, that it is open for
// writing; for anything else, that it can be opened for writing. It also
// tells whether the destination is a terminal (terminal).
// 0, or -1 with errno set; the record is ready for sys_dest_open.
int sys_dest_prepare(SysDest* d, const char* path);

// When path names a descriptor of the process that is open on the file of
// its standard output (/dev/stdout, /dev/fd/1, /proc/self/fd/1, /dev/fd/3
// after 3>&1, or a link to one), keeps standard output aside for the
// result and sends whatever the program prints there to standard error
// from now on; likewise for standard error, whose lines then go to
// standard output. 1 when it did, else 0. Call it once, before the first
// line is printed and before sys_dest_prepare.
int sys_dest_take_std_stream(const char* path);

// 1 when the prepared destination is the file that stream is open on,
// under any name, else 0.
int sys_dest_is_file_of(const SysDest* d, std::FILE* stream);

// Opens the stream that receives the result. 0, or -1 with errno set.
// Until the commit has tried to rename it, a temporary file is removed by
// the report of a fatal failure too (sys_set_fatal_unlink).
int sys_dest_open(SysDest* d);

// Flushes, syncs and closes the stream, then renames the temporary file
// over the destination, or copies it into a destination that no rename can
// replace. 0 when the result has arrived; otherwise -1 with errno set.
// A result that never got whole (a full disk, a failed flush or sync) is
// removed and the older destination kept; a whole one that reached no
// destination stays in temp, with kept set, unless someone else removed
// it meanwhile (then temp is ""). A copy for which the room is not certain
// (ENOSPC) leaves the destination as it was. A copy waits while another
// one holds the destination's lock.
int sys_dest_commit(SysDest* d);

// Closes the stream and removes the temporary file: the older destination
// stays as it was. Safe on a record that was never opened.
void sys_dest_abort(SysDest* d);
