#pragma once

namespace player {

// A sum as the numbers it adds up read: rounded to fifteen significant
// digits, the most a double carries exactly, so that the error of the
// binary fractions (0.1 + 0.2, three times 19.99) goes and the figure is
// the one a person adding the terms would write. Not finite values pass as they are.
double roundedSum(double sum);

} // namespace player
