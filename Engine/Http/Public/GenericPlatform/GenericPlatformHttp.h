// The platform HTTP helpers (URL encoding, the parts of a URL) live in Core; this is their
// customary include for HTTP users.
#pragma once

#include "Misc/UrlEncode.h"
