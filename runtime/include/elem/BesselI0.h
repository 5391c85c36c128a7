#pragma once

namespace elem
{

/** The modified Bessel function of the first kind, order 0, from its series (to about 1e-12):
    what a Kaiser window is made of. */
inline double besselI0(double x)
{
    auto const quarterSquare = x * x / 4.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; term > 1.0e-12 * sum; ++k)
    {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

} // namespace elem
