// Routes of the game-facing services: service status, the waiting room, the catalog, the price
// engine, orders, payment and wallet, profile commands and voice tokens. In memory, with the
// same token checks and error bodies as the account routes.
#pragma once

namespace httplib
{
class Server;
}

namespace DevBackend
{
class FBackendState;

void RegisterGameServicesRoutes(httplib::Server& Server, FBackendState& State);
} // namespace DevBackend
