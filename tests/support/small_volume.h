// A private file system, as small as its kind allows, so that tests can
// fill a disk or make a directory read-only even as the superuser; and one
// file mounted over another, as containers hand a file to a program.
// A tmpfs reserves room ahead (fallocate); an ext2 volume cannot, and
// rewrites a file's blocks in place; on xfs a file may share its blocks
// with another, and rewriting them then takes new ones.
#pragma once

#include <sys/types.h>

#include <string>

// Mounts a tmpfs of the given size (a mount option such as "64k") on a
// new temporary directory; "" when mounting is not allowed here, and the
// caller skips.
std::string volume_mount(const std::string& size, bool read_only = false);

// Makes an ext2 file system of kib KiB in an image file beside a new
// temporary directory and mounts it there through a loop device, which
// the mount frees when it goes; "" when mkfs.ext2 or a loop mount is not
// available here, and the caller skips.
std::string volume_mount_ext2(int kib);

// The same for an xfs file system of mib MiB (300 at least) on which
// files can share blocks; "" when mkfs.xfs or a loop mount is not
// available here.
std::string volume_mount_xfs(int mib);

// Unmounts the volume and removes its directory, and its image if it has
// one.
void volume_unmount(const std::string& dir);

// Fills the volume's free space with files of its own, so that the next
// block asked for there fails with ENOSPC; or, with left, so that about
// left bytes stay free.
void volume_fill(const std::string& dir, off_t left = 0);

// Fills the volume but for the least room in which a reservation of the
// first size bytes of file succeeds (fallocate), which must make nothing
// new there (file holds them); false when there is no such room.
bool volume_fill_to_reservation(const std::string& dir, const std::string& file, off_t size);

// Makes the file to share all its blocks with from (a reflink); false
// where the file system cannot.
bool volume_clone_file(const std::string& from, const std::string& to);

// Mounts the file over the file onto (a bind mount); false when mounting
// is not allowed here, and the caller skips.
bool volume_bind_file(const std::string& file, const std::string& onto);

// Takes the mount off onto; the file there shows again.
void volume_unbind_file(const std::string& onto);
