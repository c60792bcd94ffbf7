#include "Nms.h"

#include <algorithm>
#include <numeric>

namespace vuriac {

std::vector<int64_t> nms(const float *boxes, const float *scores, int64_t n, float iouThreshold)
{
    std::vector<int64_t> order(size_t(std::max<int64_t>(n, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [scores](int64_t a, int64_t b) { return scores[a] > scores[b]; });

    auto area = [boxes](int64_t i) {
        const float *b = boxes + 4 * i;
        return (b[2] - b[0]) * (b[3] - b[1]);
    };
    std::vector<char> suppressed(order.size(), 0);
    std::vector<int64_t> keep;
    for (size_t a = 0; a < order.size(); ++a) {
        const int64_t i = order[a];
        if (suppressed[size_t(i)])
            continue;
        keep.push_back(i);
        const float *bi = boxes + 4 * i;
        const float areaI = area(i);
        for (size_t b = a + 1; b < order.size(); ++b) {
            const int64_t j = order[b];
            if (suppressed[size_t(j)])
                continue;
            const float *bj = boxes + 4 * j;
            const float w = std::max(0.0f, std::min(bi[2], bj[2]) - std::max(bi[0], bj[0]));
            const float h = std::max(0.0f, std::min(bi[3], bj[3]) - std::max(bi[1], bj[1]));
            const float inter = w * h;
            if (inter / (areaI + area(j) - inter) > iouThreshold)
                suppressed[size_t(j)] = 1;
        }
    }
    return keep;
}

}  // namespace vuriac
