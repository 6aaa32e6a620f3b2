// Helpers shared by the source files of the application form.
#pragma once

#include "dmDataParentInternal.h"
#include "uExternAanvraagRequestInternal.h"

namespace aanvraag {

using externaanvraag::Data;

}  // namespace aanvraag
