#pragma once
// The sRGB colour profile every finished export carries. The program ships no
// profile file: the profile is built in memory, identical on every call.
#include "base/bytes.h"

namespace qm {

// A 2,524-byte ICC version 2 display profile declaring sRGB (D50-adapted
// primaries, a 1,024-entry tone curve shared by the three channels).
Bytes srgb_icc_profile();

// One XYZType tag: "XYZ ", four zero bytes, then X, Y and Z as s15Fixed16.
Bytes icc_xyz_tag(double x, double y, double z);

}  // namespace qm
