// Routes of the game-facing services: service status, the waiting room, the catalog, the price
// engine, orders, payment and wallet, profile commands, voice tokens and notifications pushed
// through the STOMP broker. In memory, with the same token checks and error bodies as the
// account routes.
#pragma once

#include <functional>
#include <string>

namespace httplib
{
class Server;
}

namespace DevBackend
{
class FBackendState;

struct FGameServicesOptions
{
	// A file holding the STOMP broker's plain STOMP port on loopback, through which the backend
	// pushes its notifications to the users; read at each push, so that the broker may start
	// after the backend (and on another port when a start is retried). Empty for none. The
	// broker authenticates through the backend's "/stomp-auth/..." routes: users with their
	// access token, the backend with its own login.
	std::string StompPortFile;

	// Takes the game services' own command-line options; false for any other argument.
	bool Parse(const std::string& Arg, const std::function<std::string()>& Next);
};

void RegisterGameServicesRoutes(httplib::Server& Server, FBackendState& State, const FGameServicesOptions& Options);
} // namespace DevBackend
