#pragma once

// Greedy non-maximum suppression of axis-aligned boxes.

#include <cstdint>
#include <vector>

namespace vuriac {

// boxes holds n rows of (x1, y1, x2, y2), scores n values. Returns the indices
// of the kept boxes in decreasing score; a box is dropped when its IoU with a
// kept, higher-scoring box is above iouThreshold.
std::vector<int64_t> nms(const float *boxes, const float *scores, int64_t n, float iouThreshold);

}  // namespace vuriac
