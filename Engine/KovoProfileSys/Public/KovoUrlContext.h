// The route of a profile command or query: which configured URL it goes to, how it is
// authorised, and the delegate that receives its result.
#pragma once

#include "KovoQueryResult.h"
#include "UObject/Reflection.h"

#define KOVOPROFILESYS_API

DECLARE_DELEGATE_OneParam(FOnKovoQueryComplete, const FKovoQueryResult& /*Result*/);

// How a route's requests are authorised.
namespace EKovoRouteAuth
{
enum Type : int32
{
	// As the player: the user's token on a game client, the server's client token on a server.
	User = 0,
	// As the dedicated server, with its client token; refused anywhere else.
	DedicatedServer = 1,
};
}

struct KOVOPROFILESYS_API FBaseUrlContext
{
	static UScriptStruct* StaticStruct();

	FBaseUrlContext() = default;
	// CommandUrlKey names the URL template in the profile system's configuration section.
	FBaseUrlContext(const FOnKovoQueryComplete& InDelegate, const FString& InCommandUrlKey, int32 InRouteAuth)
		: OnComplete(InDelegate), CommandUrlKey(InCommandUrlKey), RouteAuth(InRouteAuth)
	{
	}

	FOnKovoQueryComplete OnComplete;
	FString CommandUrlKey;
	// An EKovoRouteAuth value.
	int32 RouteAuth = EKovoRouteAuth::User;
};

// The player's own profile commands.
struct KOVOPROFILESYS_API FClientUrlContext : public FBaseUrlContext
{
	using Super = FBaseUrlContext;
	static UScriptStruct* StaticStruct();

	FClientUrlContext() : FBaseUrlContext(FOnKovoQueryComplete(), TEXT("KovoClientCommandUrl"), EKovoRouteAuth::User) {}
	explicit FClientUrlContext(const FOnKovoQueryComplete& InDelegate)
		: FBaseUrlContext(InDelegate, TEXT("KovoClientCommandUrl"), EKovoRouteAuth::User)
	{
	}
};

// Commands that only the game's dedicated server may send.
struct KOVOPROFILESYS_API FDedicatedServerUrlContext : public FBaseUrlContext
{
	using Super = FBaseUrlContext;
	static UScriptStruct* StaticStruct();

	FDedicatedServerUrlContext() : FBaseUrlContext(FOnKovoQueryComplete(), TEXT("KovoDedicatedServerCommandUrl"), EKovoRouteAuth::DedicatedServer) {}
	explicit FDedicatedServerUrlContext(const FOnKovoQueryComplete& InDelegate)
		: FBaseUrlContext(InDelegate, TEXT("KovoDedicatedServerCommandUrl"), EKovoRouteAuth::DedicatedServer)
	{
	}
};
