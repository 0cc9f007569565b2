// The Linux layer under the memory manager: one reserved address range in
// which every large block and swap-file view is placed, and the figures of
// the machine's memory.
#pragma once

#include <cstdint>

#include "platform/sys_types.h"

// Reserves the range (PROT_NONE, no commit charge); false when no range of
// a useful size can be had. Sets the granularity and address bounds of g_mem.
bool mem_vm_reserve();
void mem_vm_unreserve();

// Commits n read-write bytes at an address inside the range.
bool mem_vm_commit(UIndex address, UIndex n);
// Makes committed pages of [address, address + n) present and writable
// ahead of the writes that would fault them in one by one.
void mem_vm_populate(UIndex address, UIndex n);
// Makes committed pages of [address, address + n) inaccessible or
// writable again; their contents stay.
bool mem_vm_protect(UIndex address, UIndex n, bool writable);
// Maps n bytes of a file at an address inside the range, shared.
bool mem_vm_map_file(UIndex address, UIndex n, int fd, std::uint64_t offset, bool writable);
// Returns [address, address + n) to the reservation. Never munmap: the
// hole would be handed to the next allocation of the C library.
bool mem_vm_give_back(UIndex address, UIndex n);
// Drops the file's pages in [offset, offset + n) so that they are never
// written back; n and offset are page multiples.
void mem_vm_discard_file(int fd, std::uint64_t offset, std::uint64_t n);
// Hands unused heap memory back to the system before address space is
// searched again.
void mem_vm_compact_heaps();

UIndex mem_vm_total_virtual();
// Available physical memory, capped by the control group's headroom.
UIndex mem_vm_avail_phys();
// MemAvailable in bytes from the text of /proc/meminfo; 0 when missing.
std::uint64_t mem_vm_parse_meminfo(const char* text);
