// Swap files: created new with a pseudo-random name in the swap directory,
// unlinked at once so that none outlives the process, then read and
// written through views.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mem_manager.h"

constexpr int MEM_SWAP_ATTEMPTS = 20;
constexpr UIndex MEM_VOLUME_SPARSE = 0x40;
constexpr UIndex MEM_WRITE_PIECE = UIndex(1) << 30;

// "<dir>/vxn%05x.tmp" for the low 15 bits of number; false when it does
// not fit into cap bytes.
bool mem_swap_file_name(char* out, std::size_t cap, const char* dir, unsigned number);
// A new swap file of n bytes, already unlinked: its descriptor, or -1.
int mem_swap_file_create(UIndex n);
void mem_swap_file_close(int fd);
void mem_file_make_sparse(int fd, std::uint64_t n);
UIndex mem_file_write_at(int fd, const void* buffer, UIndex len, std::uint64_t offset);
// Whether swap files can be made in dir ("" is the current directory): it
// exists, is a directory and takes a new file (none is left behind). 0, or
// the system's error number.
int mem_swap_dir_check(const char* dir);

// The fatal report's line on a swap-file failure: the swap directory and
// the reason; see sys_set_fatal_detail.
int mem_swap_fatal_detail(std::uint32_t code, char* out, std::size_t size);

// The sparse-file capability of the directory's file system; 0 for a
// network path (two leading separators).
UIndex mem_volume_flags(const char* dir);
