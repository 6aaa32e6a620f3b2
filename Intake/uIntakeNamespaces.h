// The namespace URIs of the intake's own messages and answers. The standard
// ones and the maker's are in uNamespaces.h (shared with the couplings).
#pragma once

#include "uNamespaces.h"

namespace intake_ns {

// Front office: applications and their answers and faults.
inline constexpr const char* FrontOffice = "http://schemas.korm.nl/schemas/horeca/1.0/";
// The identify-response of monitoring.
inline constexpr const char* Identify = "http://schemas.korm.nl/schemas/identify/1.0/";

}  // namespace intake_ns
