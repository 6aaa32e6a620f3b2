// eDocs answered a version request without document content: the document
// exists there but holds nothing yet (an upload that did not arrive).
#pragma once

#include "SysUtils.h"

KORM_DECLARE_EXCEPTION(TeDocsNoContentException, Exception)
