// The number of a result file held against its records. The number
// header and the packed words lie outside the records' CRC: damage there
// shows only as a number that disagrees with the records, so it is
// refused rather than listed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "arith/mp_number.h"
#include "reader/rd_binfile.h"

// Reads the NumberHeader at the stream's position, and the number's top
// word, and seeks back. true when they agree with the records: a file
// that ends right after the packed words, and either the value that the
// records name exactly, cut at the requested digits (its exponent, top
// word and at most its words), or the length that the digit count needs
// (margin: the digits beyond the file's with which an earlier run
// transformed the value) and the exponent and leading digit of the value
// that the job record and the applied transforms name.
bool rd_number_agrees(std::FILE* stream, const BinfileRecords* records, std::uint64_t margin);

// x read whole and untransformed, at any precision: true when the job
// record holds no checksum or x has it. The checksum of a file of either
// build is recognised.
bool rd_checksum_agrees(const MpNumber* x, const BinfileRecords* records);
