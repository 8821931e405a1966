#include "tests/algorithms/filters_oracles.h"

#include "algorithms/filters/flou.h"

namespace oracle {

void flou(int largeur, std::vector<uint8_t>& image, int x, int y) {
    int n = x > y ? x : y;
    std::vector<uint8_t> bufin(n), bufout(n);
    for (int r = 0; r < y; ++r) {
        for (int c = 0; c < x; ++c) bufin[c] = image[(size_t)r * x + c];
        flou_ligne(largeur, bufin.data(), bufout.data(), x);
        for (int c = 0; c < x; ++c) image[(size_t)r * x + c] = bufout[c];
    }
    for (int c = 0; c < x; ++c) {
        for (int r = 0; r < y; ++r) bufin[r] = image[(size_t)r * x + c];
        flou_ligne(largeur, bufin.data(), bufout.data(), y);
        for (int r = 0; r < y; ++r) image[(size_t)r * x + c] = bufout[r];
    }
}

}  // namespace oracle
