/*
 * Turns a presence state into fixed text, and a value outside the listed states into an empty
 * string, not null.
 */
#include "Interfaces/OnlinePresenceInterface.h"

const TCHAR* EOnlinePresenceState::ToString(EOnlinePresenceState::Type EnumVal)
{
	switch (EnumVal)
	{
	case Online:
		return TEXT("Online");
	case Offline:
		return TEXT("Offline");
	case Away:
		return TEXT("Away");
	case ExtendedAway:
		return TEXT("ExtendedAway");
	case DoNotDisturb:
		return TEXT("DoNotDisturb");
	case Chat:
		return TEXT("Chat");
	}
	return TEXT("");
}
