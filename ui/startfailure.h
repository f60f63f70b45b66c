#pragma once

#include "data/failure.h"

namespace mirelune::ui {

// Every failed start says why on the standard error, for a start from a terminal or the
// journal: which file, what failed, and the system's words.
void tellFailedStart(const Failure& failure);

// The box that ends a failed start other than a missing catalogue: the 「エラー」 box, or, for
// what the program does not trust, a box that says which and why (the failed save's style), as
// only the user can remove or mend it.
void failedStartBox(const Failure& failure);

} // namespace mirelune::ui
