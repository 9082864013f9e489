// The development backend's account look-ups by display name and by external-auth type, and its
// image service: image types, images by look-up and source images, their sizes and metadata.
#pragma once

#include "BackendState.h"

namespace httplib
{
class Server;
}

namespace DevBackend
{
void RegisterAccountImageRoutes(httplib::Server& Server, FBackendState& State);
} // namespace DevBackend
