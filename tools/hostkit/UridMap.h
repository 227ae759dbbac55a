#pragma once
// A minimal URID map, which lilv needs to decode the port values of a state (a preset): each
// new URI gets the next number, from 1. Main thread only; allocates.

#include <lv2/urid/urid.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::hostkit {

class UridMap {
public:
    UridMap() : map_{this, &UridMap::mapUri} {}
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID_Map* get() { return &map_; }
    LV2_URID id(const char* uri) { return mapUri(this, uri); }

private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*>(handle)->uris_;
        const auto found = std::find(uris.begin(), uris.end(), uri);
        if (found != uris.end()) return static_cast<LV2_URID>(found - uris.begin() + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    std::vector<std::string> uris_;
    LV2_URID_Map map_;
};

}  // namespace velmora::hostkit
