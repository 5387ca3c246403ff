// The embedded asset table's data, generated at build time from the built front end
// (vora-asset-gen): the path map, the table order, the global hash list and the (empty)
// per-page hash map. Static, read-only, readable from any thread.
#pragma once

#include <cstddef>

#include "host/core/assets.h"

namespace vora::configuration {

const host::EmbeddedAssetData& embedded_asset_data();
// The sum of the files' decompressed sizes.
std::size_t embedded_asset_decompressed_size();

}  // namespace vora::configuration
