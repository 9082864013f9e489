// The persona service: finds a backend user by the display name or e-mail text a player typed.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineUserInterface.h"
#include "Serialization/JsonSerializerMacros.h"
#include "BaseServiceKovo.h"

/** The lookup's answer; only the id is used. */
struct FUserIdMappingResponseKovo : public FJsonSerializable
{
	FString Id;
	FString DisplayName;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("id", Id);
		JSON_SERIALIZE("displayName", DisplayName);
	END_JSON_SERIALIZER
};

class FOnlinePersonaKovo : public FBaseServiceKovo
{
public:
	typedef IOnlineUser::FOnQueryUserMappingComplete FOnQueryUserMappingComplete;

	explicit FOnlinePersonaKovo(FOnlineSubsystemKovo* InSubsystem);
	FOnlinePersonaKovo(const FOnlinePersonaKovo& Other);
	FOnlinePersonaKovo& operator=(const FOnlinePersonaKovo& Other);
	/** Outstanding lookups keep running, but their completions no longer reach this service. */
	virtual ~FOnlinePersonaKovo() override;

	/** One lookup per requesting user at a time; the delegate fires exactly once. */
	virtual bool QueryUserIdMapping(const FUniqueNetId& UserId, const FString& DisplayNameOrEmail, const FOnQueryUserMappingComplete& Delegate);

protected:
	struct FPendingUserIdMappingQuery
	{
		TSharedRef<IHttpRequest> Request;
		FStringNetId UserId;
		FString DisplayNameOrEmail;
		FOnQueryUserMappingComplete Delegate;
	};

	void QueryUserIdMapping_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);

	FString QueryUserIdMappingUrl;
	TArray<FPendingUserIdMappingQuery> PendingUserIdMappingQueries;
	/** Completions hold it weakly; a copy gets a guard of its own. */
	TSharedRef<int32, ESPMode::ThreadSafe> LifetimeGuard;

private:
	FOnlinePersonaKovo();
};

typedef TSharedPtr<FOnlinePersonaKovo, ESPMode::ThreadSafe> FOnlinePersonaKovoPtr;
