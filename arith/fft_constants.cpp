// Constants of the prime-factor modules. Each value is the double nearest
// to the exact function value at the exact angle 2*pi*q'/p; rows of a q'
// that shares a factor with p are never used.
#include "arith/fft_kernels.h"

namespace {

// One row per line, q' = 1 first.
// clang-format off
// sin t
const double MODULE_3[2 * 1] = {
    0x1.bb67ae8584caap-1,  // q' = 1
    -0x1.bb67ae8584caap-1,  // q' = 2
};
// sin t
const double MODULE_4[3 * 1] = {
    1.0,  // q' = 1
    0.0,  // q' = 2
    -1.0,  // q' = 3
};
// (cos t - cos 2t)/2, sin t, sin 2t
const double MODULE_5[4 * 3] = {
    0x1.1e3779b97f4a8p-1, 0x1.e6f0e134454ffp-1, 0x1.2cf2304755a5ep-1,  // q' = 1
    -0x1.1e3779b97f4a8p-1, 0x1.2cf2304755a5ep-1, -0x1.e6f0e134454ffp-1,  // q' = 2
    -0x1.1e3779b97f4a8p-1, -0x1.2cf2304755a5ep-1, 0x1.e6f0e134454ffp-1,  // q' = 3
    0x1.1e3779b97f4a8p-1, -0x1.e6f0e134454ffp-1, -0x1.2cf2304755a5ep-1,  // q' = 4
};
// cos kt, then sin kt, k = 1 .. 3
const double MODULE_7[6 * 6] = {
    0x1.3f3a0e28bedd1p-1, -0x1.c7b90e3024582p-3, -0x1.cd4bca9cb5c71p-1, 0x1.904c37505de4bp-1, 0x1.f329c0558e969p-1, 0x1.bc4c04d71abc1p-2,  // q' = 1
    -0x1.c7b90e3024582p-3, -0x1.cd4bca9cb5c71p-1, 0x1.3f3a0e28bedd1p-1, 0x1.f329c0558e969p-1, -0x1.bc4c04d71abc1p-2, -0x1.904c37505de4bp-1,  // q' = 2
    -0x1.cd4bca9cb5c71p-1, 0x1.3f3a0e28bedd1p-1, -0x1.c7b90e3024582p-3, 0x1.bc4c04d71abc1p-2, -0x1.904c37505de4bp-1, 0x1.f329c0558e969p-1,  // q' = 3
    -0x1.cd4bca9cb5c71p-1, 0x1.3f3a0e28bedd1p-1, -0x1.c7b90e3024582p-3, -0x1.bc4c04d71abc1p-2, 0x1.904c37505de4bp-1, -0x1.f329c0558e969p-1,  // q' = 4
    -0x1.c7b90e3024582p-3, -0x1.cd4bca9cb5c71p-1, 0x1.3f3a0e28bedd1p-1, -0x1.f329c0558e969p-1, 0x1.bc4c04d71abc1p-2, 0x1.904c37505de4bp-1,  // q' = 5
    0x1.3f3a0e28bedd1p-1, -0x1.c7b90e3024582p-3, -0x1.cd4bca9cb5c71p-1, -0x1.904c37505de4bp-1, -0x1.f329c0558e969p-1, -0x1.bc4c04d71abc1p-2,  // q' = 6
};
// sin 2t, cos t, sin t
const double MODULE_8[7 * 3] = {
    1.0, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1,  // q' = 1
    0.0, 0.0, 1.0,  // q' = 2
    -1.0, -0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1,  // q' = 3
    0.0, -1.0, 0.0,  // q' = 4
    1.0, -0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1,  // q' = 5
    0.0, 0.0, -1.0,  // q' = 6
    -1.0, 0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1,  // q' = 7
};
// sin 3t, cos t, sin t, cos 2t, sin 2t
const double MODULE_9[8 * 5] = {
    0x1.bb67ae8584caap-1, 0x1.8836fa2cf5039p-1, 0x1.491b7523c161dp-1, 0x1.63a1a7e0b738ap-3, 0x1.f838b8c811c17p-1,  // q' = 1
    -0x1.bb67ae8584caap-1, 0x1.63a1a7e0b738ap-3, 0x1.f838b8c811c17p-1, -0x1.e11f642522d1cp-1, 0x1.5e3a8748a0bf5p-2,  // q' = 2
    0.0, -0.5, 0x1.bb67ae8584caap-1, -0.5, -0x1.bb67ae8584caap-1,  // q' = 3
    0x1.bb67ae8584caap-1, -0x1.e11f642522d1cp-1, 0x1.5e3a8748a0bf5p-2, 0x1.8836fa2cf5039p-1, -0x1.491b7523c161dp-1,  // q' = 4
    -0x1.bb67ae8584caap-1, -0x1.e11f642522d1cp-1, -0x1.5e3a8748a0bf5p-2, 0x1.8836fa2cf5039p-1, 0x1.491b7523c161dp-1,  // q' = 5
    0.0, -0.5, -0x1.bb67ae8584caap-1, -0.5, 0x1.bb67ae8584caap-1,  // q' = 6
    0x1.bb67ae8584caap-1, 0x1.63a1a7e0b738ap-3, -0x1.f838b8c811c17p-1, -0x1.e11f642522d1cp-1, -0x1.5e3a8748a0bf5p-2,  // q' = 7
    -0x1.bb67ae8584caap-1, 0x1.8836fa2cf5039p-1, -0x1.491b7523c161dp-1, 0x1.63a1a7e0b738ap-3, -0x1.f838b8c811c17p-1,  // q' = 8
};
// cos kt, then sin kt, k = 1 .. 5
const double MODULE_11[10 * 10] = {
    0x1.aeb8c8764f0bap-1, 0x1.a9628d9c712b6p-2, -0x1.2375f640f44dbp-3, -0x1.4f49e7f775887p-1, -0x1.eb42a9bcd5057p-1, 0x1.14cedf8bb580bp-1, 0x1.d1bb48eee2c13p-1, 0x1.fac9e043842efp-1, 0x1.82f19bb3a28a1p-1, 0x1.207e7fd768dbfp-2,  // q' = 1
    0x1.a9628d9c712b6p-2, -0x1.4f49e7f775887p-1, -0x1.eb42a9bcd5057p-1, -0x1.2375f640f44dbp-3, 0x1.aeb8c8764f0bap-1, 0x1.d1bb48eee2c13p-1, 0x1.82f19bb3a28a1p-1, -0x1.207e7fd768dbfp-2, -0x1.fac9e043842efp-1, -0x1.14cedf8bb580bp-1,  // q' = 2
    -0x1.2375f640f44dbp-3, -0x1.eb42a9bcd5057p-1, 0x1.a9628d9c712b6p-2, 0x1.aeb8c8764f0bap-1, -0x1.4f49e7f775887p-1, 0x1.fac9e043842efp-1, -0x1.207e7fd768dbfp-2, -0x1.d1bb48eee2c13p-1, 0x1.14cedf8bb580bp-1, 0x1.82f19bb3a28a1p-1,  // q' = 3
    -0x1.4f49e7f775887p-1, -0x1.2375f640f44dbp-3, 0x1.aeb8c8764f0bap-1, -0x1.eb42a9bcd5057p-1, 0x1.a9628d9c712b6p-2, 0x1.82f19bb3a28a1p-1, -0x1.fac9e043842efp-1, 0x1.14cedf8bb580bp-1, 0x1.207e7fd768dbfp-2, -0x1.d1bb48eee2c13p-1,  // q' = 4
    -0x1.eb42a9bcd5057p-1, 0x1.aeb8c8764f0bap-1, -0x1.4f49e7f775887p-1, 0x1.a9628d9c712b6p-2, -0x1.2375f640f44dbp-3, 0x1.207e7fd768dbfp-2, -0x1.14cedf8bb580bp-1, 0x1.82f19bb3a28a1p-1, -0x1.d1bb48eee2c13p-1, 0x1.fac9e043842efp-1,  // q' = 5
    -0x1.eb42a9bcd5057p-1, 0x1.aeb8c8764f0bap-1, -0x1.4f49e7f775887p-1, 0x1.a9628d9c712b6p-2, -0x1.2375f640f44dbp-3, -0x1.207e7fd768dbfp-2, 0x1.14cedf8bb580bp-1, -0x1.82f19bb3a28a1p-1, 0x1.d1bb48eee2c13p-1, -0x1.fac9e043842efp-1,  // q' = 6
    -0x1.4f49e7f775887p-1, -0x1.2375f640f44dbp-3, 0x1.aeb8c8764f0bap-1, -0x1.eb42a9bcd5057p-1, 0x1.a9628d9c712b6p-2, -0x1.82f19bb3a28a1p-1, 0x1.fac9e043842efp-1, -0x1.14cedf8bb580bp-1, -0x1.207e7fd768dbfp-2, 0x1.d1bb48eee2c13p-1,  // q' = 7
    -0x1.2375f640f44dbp-3, -0x1.eb42a9bcd5057p-1, 0x1.a9628d9c712b6p-2, 0x1.aeb8c8764f0bap-1, -0x1.4f49e7f775887p-1, -0x1.fac9e043842efp-1, 0x1.207e7fd768dbfp-2, 0x1.d1bb48eee2c13p-1, -0x1.14cedf8bb580bp-1, -0x1.82f19bb3a28a1p-1,  // q' = 8
    0x1.a9628d9c712b6p-2, -0x1.4f49e7f775887p-1, -0x1.eb42a9bcd5057p-1, -0x1.2375f640f44dbp-3, 0x1.aeb8c8764f0bap-1, -0x1.d1bb48eee2c13p-1, -0x1.82f19bb3a28a1p-1, 0x1.207e7fd768dbfp-2, 0x1.fac9e043842efp-1, 0x1.14cedf8bb580bp-1,  // q' = 9
    0x1.aeb8c8764f0bap-1, 0x1.a9628d9c712b6p-2, -0x1.2375f640f44dbp-3, -0x1.4f49e7f775887p-1, -0x1.eb42a9bcd5057p-1, -0x1.14cedf8bb580bp-1, -0x1.d1bb48eee2c13p-1, -0x1.fac9e043842efp-1, -0x1.82f19bb3a28a1p-1, -0x1.207e7fd768dbfp-2,  // q' = 10
};
// cos kt, then sin kt, k = 1 .. 6
const double MODULE_13[12 * 12] = {
    0x1.c55a7e00740e9p-1, 0x1.22d961ea71119p-1, 0x1.edb7debaa3ed8p-4, -0x1.6b1d8b2365da1p-2, -0x1.7f3ccd0032e0cp-1, -0x1.f11f493053d00p-1, 0x1.dbe064267c47cp-2, 0x1.a55e242a4c3d2p-1, 0x1.fc44566966769p-1, 0x1.deba72ef20147p-1, 0x1.5384d024c2f84p-1, 0x1.ea1e54bc48dbfp-3,  // q' = 1
    0x1.22d961ea71119p-1, -0x1.6b1d8b2365da1p-2, -0x1.f11f493053d00p-1, -0x1.7f3ccd0032e0cp-1, 0x1.edb7debaa3ed8p-4, 0x1.c55a7e00740e9p-1, 0x1.a55e242a4c3d2p-1, 0x1.deba72ef20147p-1, 0x1.ea1e54bc48dbfp-3, -0x1.5384d024c2f84p-1, -0x1.fc44566966769p-1, -0x1.dbe064267c47cp-2,  // q' = 2
    0x1.edb7debaa3ed8p-4, -0x1.f11f493053d00p-1, -0x1.6b1d8b2365da1p-2, 0x1.c55a7e00740e9p-1, 0x1.22d961ea71119p-1, -0x1.7f3ccd0032e0cp-1, 0x1.fc44566966769p-1, 0x1.ea1e54bc48dbfp-3, -0x1.deba72ef20147p-1, -0x1.dbe064267c47cp-2, 0x1.a55e242a4c3d2p-1, 0x1.5384d024c2f84p-1,  // q' = 3
    -0x1.6b1d8b2365da1p-2, -0x1.7f3ccd0032e0cp-1, 0x1.c55a7e00740e9p-1, 0x1.edb7debaa3ed8p-4, -0x1.f11f493053d00p-1, 0x1.22d961ea71119p-1, 0x1.deba72ef20147p-1, -0x1.5384d024c2f84p-1, -0x1.dbe064267c47cp-2, 0x1.fc44566966769p-1, -0x1.ea1e54bc48dbfp-3, -0x1.a55e242a4c3d2p-1,  // q' = 4
    -0x1.7f3ccd0032e0cp-1, 0x1.edb7debaa3ed8p-4, 0x1.22d961ea71119p-1, -0x1.f11f493053d00p-1, 0x1.c55a7e00740e9p-1, -0x1.6b1d8b2365da1p-2, 0x1.5384d024c2f84p-1, -0x1.fc44566966769p-1, 0x1.a55e242a4c3d2p-1, -0x1.ea1e54bc48dbfp-3, -0x1.dbe064267c47cp-2, 0x1.deba72ef20147p-1,  // q' = 5
    -0x1.f11f493053d00p-1, 0x1.c55a7e00740e9p-1, -0x1.7f3ccd0032e0cp-1, 0x1.22d961ea71119p-1, -0x1.6b1d8b2365da1p-2, 0x1.edb7debaa3ed8p-4, 0x1.ea1e54bc48dbfp-3, -0x1.dbe064267c47cp-2, 0x1.5384d024c2f84p-1, -0x1.a55e242a4c3d2p-1, 0x1.deba72ef20147p-1, -0x1.fc44566966769p-1,  // q' = 6
    -0x1.f11f493053d00p-1, 0x1.c55a7e00740e9p-1, -0x1.7f3ccd0032e0cp-1, 0x1.22d961ea71119p-1, -0x1.6b1d8b2365da1p-2, 0x1.edb7debaa3ed8p-4, -0x1.ea1e54bc48dbfp-3, 0x1.dbe064267c47cp-2, -0x1.5384d024c2f84p-1, 0x1.a55e242a4c3d2p-1, -0x1.deba72ef20147p-1, 0x1.fc44566966769p-1,  // q' = 7
    -0x1.7f3ccd0032e0cp-1, 0x1.edb7debaa3ed8p-4, 0x1.22d961ea71119p-1, -0x1.f11f493053d00p-1, 0x1.c55a7e00740e9p-1, -0x1.6b1d8b2365da1p-2, -0x1.5384d024c2f84p-1, 0x1.fc44566966769p-1, -0x1.a55e242a4c3d2p-1, 0x1.ea1e54bc48dbfp-3, 0x1.dbe064267c47cp-2, -0x1.deba72ef20147p-1,  // q' = 8
    -0x1.6b1d8b2365da1p-2, -0x1.7f3ccd0032e0cp-1, 0x1.c55a7e00740e9p-1, 0x1.edb7debaa3ed8p-4, -0x1.f11f493053d00p-1, 0x1.22d961ea71119p-1, -0x1.deba72ef20147p-1, 0x1.5384d024c2f84p-1, 0x1.dbe064267c47cp-2, -0x1.fc44566966769p-1, 0x1.ea1e54bc48dbfp-3, 0x1.a55e242a4c3d2p-1,  // q' = 9
    0x1.edb7debaa3ed8p-4, -0x1.f11f493053d00p-1, -0x1.6b1d8b2365da1p-2, 0x1.c55a7e00740e9p-1, 0x1.22d961ea71119p-1, -0x1.7f3ccd0032e0cp-1, -0x1.fc44566966769p-1, -0x1.ea1e54bc48dbfp-3, 0x1.deba72ef20147p-1, 0x1.dbe064267c47cp-2, -0x1.a55e242a4c3d2p-1, -0x1.5384d024c2f84p-1,  // q' = 10
    0x1.22d961ea71119p-1, -0x1.6b1d8b2365da1p-2, -0x1.f11f493053d00p-1, -0x1.7f3ccd0032e0cp-1, 0x1.edb7debaa3ed8p-4, 0x1.c55a7e00740e9p-1, -0x1.a55e242a4c3d2p-1, -0x1.deba72ef20147p-1, -0x1.ea1e54bc48dbfp-3, 0x1.5384d024c2f84p-1, 0x1.fc44566966769p-1, 0x1.dbe064267c47cp-2,  // q' = 11
    0x1.c55a7e00740e9p-1, 0x1.22d961ea71119p-1, 0x1.edb7debaa3ed8p-4, -0x1.6b1d8b2365da1p-2, -0x1.7f3ccd0032e0cp-1, -0x1.f11f493053d00p-1, -0x1.dbe064267c47cp-2, -0x1.a55e242a4c3d2p-1, -0x1.fc44566966769p-1, -0x1.deba72ef20147p-1, -0x1.5384d024c2f84p-1, -0x1.ea1e54bc48dbfp-3,  // q' = 12
};
// sin 4t, cos t, sin t, cos 2t, sin 2t, cos 3t, sin 3t
const double MODULE_16[15 * 7] = {
    1.0, 0x1.d906bcf328d46p-1, 0x1.87de2a6aea963p-2, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1, 0x1.87de2a6aea963p-2, 0x1.d906bcf328d46p-1,  // q' = 1
    0.0, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1, 0.0, 1.0, -0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1,  // q' = 2
    -1.0, 0x1.87de2a6aea963p-2, 0x1.d906bcf328d46p-1, -0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1, -0x1.d906bcf328d46p-1, -0x1.87de2a6aea963p-2,  // q' = 3
    0.0, 0.0, 1.0, -1.0, 0.0, 0.0, -1.0,  // q' = 4
    1.0, -0x1.87de2a6aea963p-2, 0x1.d906bcf328d46p-1, -0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1, 0x1.d906bcf328d46p-1, -0x1.87de2a6aea963p-2,  // q' = 5
    0.0, -0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1, 0.0, -1.0, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1,  // q' = 6
    -1.0, -0x1.d906bcf328d46p-1, 0x1.87de2a6aea963p-2, 0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1, -0x1.87de2a6aea963p-2, 0x1.d906bcf328d46p-1,  // q' = 7
    0.0, -1.0, 0.0, 1.0, 0.0, -1.0, 0.0,  // q' = 8
    1.0, -0x1.d906bcf328d46p-1, -0x1.87de2a6aea963p-2, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1, -0x1.87de2a6aea963p-2, -0x1.d906bcf328d46p-1,  // q' = 9
    0.0, -0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1, 0.0, 1.0, 0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1,  // q' = 10
    -1.0, -0x1.87de2a6aea963p-2, -0x1.d906bcf328d46p-1, -0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1, 0x1.d906bcf328d46p-1, 0x1.87de2a6aea963p-2,  // q' = 11
    0.0, 0.0, -1.0, -1.0, 0.0, 0.0, 1.0,  // q' = 12
    1.0, 0x1.87de2a6aea963p-2, -0x1.d906bcf328d46p-1, -0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1, -0x1.d906bcf328d46p-1, 0x1.87de2a6aea963p-2,  // q' = 13
    0.0, 0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1, 0.0, -1.0, -0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1,  // q' = 14
    -1.0, 0x1.d906bcf328d46p-1, -0x1.87de2a6aea963p-2, 0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1, 0x1.87de2a6aea963p-2, -0x1.d906bcf328d46p-1,  // q' = 15
};

// clang-format on

}  // namespace

// Indexed directly by the factor p, with null where p has no table. Of the factors in FFT_RADICES
// only 2 has none, and fft_pass hands Module2 a null pointer without indexing here. For the others
// a pass takes q with q*m = 1 modulo p, m = n/p, and reads row q - 1 forward or row p - q - 1 for
// the inverse. For n = 15 and p = 5, m is 3 and q is 2: forward uses the row at offset 3, the
// inverse the one at offset 6, with equal cosine terms and negated sines.
const double* const FFT_MODULE_CONSTANTS[FFT_MODULE_MAX + 1] = {
    nullptr,  nullptr, nullptr,   MODULE_3, MODULE_4,  MODULE_5, nullptr, MODULE_7,  MODULE_8,
    MODULE_9, nullptr, MODULE_11, nullptr,  MODULE_13, nullptr,  nullptr, MODULE_16,
};

// Doubles per row, and so the stride fft_pass uses to find a row. Each entry must equal the second
// dimension of its MODULE array and the number of constants the matching Consts constructor reads,
// in that order; a wrong width would load constants from a neighbouring rotation without any
// error. The odd primes 7, 11 and 13 store (p - 1)/2 cosines and as many sines, hence 6, 10 and
// 12. For p = 16 the last row, q' = 15, starts at 14*7 = 98 and ends just before 105, the array's
// size. Zeros mark the values of p without a table.
const int FFT_MODULE_WIDTH[FFT_MODULE_MAX + 1] = {0, 0, 0,  1, 1,  3, 0, 6, 3,
                                                  5, 0, 10, 0, 12, 0, 0, 7};
