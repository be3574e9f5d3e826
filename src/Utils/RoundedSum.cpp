#include "Utils/RoundedSum.h"

#include <QByteArray>
#include <cmath>

namespace player {

double roundedSum(double sum)
{
    if (!std::isfinite(sum))
        return sum;
    // Through decimal text: scaling by a power of ten would add an error of its own.
    return QByteArray::number(sum, 'g', 15).toDouble();
}

} // namespace player
