#pragma once
// Tempo-sync note values. Sync setting s = 1 ... 17 selects row s - 1; 0 means milliseconds.

#include <array>

namespace velmora {

struct SyncDivision {
    const char* label;  // "1/8", "1/8 T" (triplet), "1/8 D" (dotted)
    double beats;       // length in quarter-note beats
};

extern const std::array<SyncDivision, 23> kSyncDivisions;

}  // namespace velmora
