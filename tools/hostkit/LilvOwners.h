#pragma once
// Exclusive owners for the lilv objects a host creates, so that every exit path, the error
// paths included, frees them.

#include <lilv/lilv.h>

#include <memory>

namespace velmora::hostkit {

template <typename T, void (*Free)(T*)>
struct LilvDeleter {
    void operator()(T* object) const { Free(object); }
};

using WorldPtr = std::unique_ptr<LilvWorld, LilvDeleter<LilvWorld, lilv_world_free>>;
using NodePtr = std::unique_ptr<LilvNode, LilvDeleter<LilvNode, lilv_node_free>>;
using NodesPtr = std::unique_ptr<LilvNodes, LilvDeleter<LilvNodes, lilv_nodes_free>>;
using ScalePointsPtr =
    std::unique_ptr<LilvScalePoints, LilvDeleter<LilvScalePoints, lilv_scale_points_free>>;
using StatePtr = std::unique_ptr<LilvState, LilvDeleter<LilvState, lilv_state_free>>;
using UisPtr = std::unique_ptr<LilvUIs, LilvDeleter<LilvUIs, lilv_uis_free>>;
using InstancePtr = std::unique_ptr<LilvInstance, LilvDeleter<LilvInstance, lilv_instance_free>>;

// A URI node owned by the caller.
inline NodePtr uriNode(LilvWorld* world, const char* uri) { return NodePtr(lilv_new_uri(world, uri)); }

}  // namespace velmora::hostkit
