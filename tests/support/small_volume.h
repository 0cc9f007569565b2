// A private file system of a few kilobytes, so that tests can fill a disk
// or make a directory read-only even as the superuser.
#pragma once

#include <string>

// Mounts a tmpfs of the given size (a mount option such as "64k") on a
// new temporary directory; "" when mounting is not allowed here, and the
// caller skips.
std::string volume_mount(const std::string& size, bool read_only = false);

// Unmounts the volume and removes its directory.
void volume_unmount(const std::string& dir);
