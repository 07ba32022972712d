// The result pages' art of our own, drawn from code: "post.fsh" with the
// page background "back", the page picture "omg6" (a chequered flag over
// the table's frame) and the summary's arrow buttons.
#pragma once

#include "tools/lib/feart.h"

namespace resultsart {

feart::File postbank();

}  // namespace resultsart
