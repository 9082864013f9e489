// The development backend's social services: friends, block lists and recent players (whose
// changes are pushed to the users over XMPP as "xmpp-admin"), the message inbox, user cloud
// files, groups and matchmaking sessions. In memory, like the rest of the backend.
#pragma once

#include "BackendState.h"

#include <functional>
#include <string>

namespace httplib
{
class Server;
}

namespace DevBackend
{
struct FSocialOptions
{
	// The local XMPP server's configuration, for its admin shell (prosodyctl): rosters and the
	// backend's notifications go through it. Without one no notification is sent.
	std::string XmppConfig;
	std::string Prosodyctl = "/usr/bin/prosodyctl";

	// Takes the social services' own command-line options; false for any other argument.
	bool Parse(const std::string& Arg, const std::function<std::string()>& Next);
};

void RegisterSocialRoutes(httplib::Server& Server, FBackendState& State, const FSocialOptions& Options, const std::string& XmppDomain);
} // namespace DevBackend
