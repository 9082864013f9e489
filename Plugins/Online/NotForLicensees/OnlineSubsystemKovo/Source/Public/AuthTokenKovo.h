// OAuth token records as the backend's token and verification endpoints send them.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonSerializerMacros.h"

/** Where a token stands; the request queues run requests only on Valid and Verify_InProgress. */
namespace EAuthTokenState
{
	enum Type : int32
	{
		NotStarted = 0,
		Valid = 1,
		InProgress = 2,
		Verify_InProgress = 3,
		Refresh_InProgress = 4,
		Failed = 5,
	};
}

/** Client-credential token or user token. */
namespace EAuthTokenKind
{
	enum Type : int32
	{
		Client = 0,
		User = 1,
	};
}

/** One entry of a token's "perms". */
struct FAuthTokenPermissionKovo : public FJsonSerializable
{
	FString Resource;

	FAuthTokenPermissionKovo() = default;
	explicit FAuthTokenPermissionKovo(const FString& InResource) : Resource(InResource) {}
	virtual ~FAuthTokenPermissionKovo() = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("resource", Resource);
	END_JSON_SERIALIZER
};

/** The record of one OAuth token, with the upkeep state that identity keeps beside the wire fields. */
struct FAuthTokenKovo : public FJsonSerializable
{
	FString AccessToken;
	FDateTime ExpiresAt;
	/** Seconds of access left; only this (not ExpiresAt) decides validity. */
	double ExpiresIn = 0.0;
	FString TokenType;
	FString RefreshToken;
	FDateTime RefreshExpiresAt;
	double RefreshExpiresIn = 0.0;
	double RefreshRetryTimer;
	int32 RefreshRetryCount = 0;
	bool bRefreshRetryPending = false;
	FString AccountId;
	FString ClientId;
	FString ClientService;
	TMap<FString, FString> AdditionalInformation;
	double VerifyTimer;
	/**
	 * Seconds before token upkeep may refresh this token again, and how many refreshes in a row
	 * were answered with a token already due for refresh (a backend whose clock is wrong):
	 * each such answer doubles the wait, up to RefreshHoldMax.
	 */
	double RefreshHoldTimer = 0.0;
	int32 RefreshStormCount = 0;
	EAuthTokenState::Type State = EAuthTokenState::NotStarted;
	EAuthTokenKind::Type Kind = EAuthTokenKind::User;
	TArray<FAuthTokenPermissionKovo> Perms;

	/** Shared by every record; identity writes them from its configuration. */
	static float VerifyTokenInterval;
	static float RefreshTokenThreshold;
	static float RefreshTokenRetryInterval;
	static int32 RefreshTokenMaxRetries;
	/** Shortest wait between two refreshes of one token, and the longest back-off, in seconds. */
	static constexpr double RefreshHoldFloor = 5.0;
	static constexpr double RefreshHoldMax = 300.0;

	/** Whether upkeep may refresh now: not within the hold after the last refresh. */
	bool CanUpkeepRefresh() const { return RefreshHoldTimer <= 0.0; }
	/**
	 * After a refresh answered with this token: holds the next one back (doubling while answers
	 * come already due). True the first time an answer is due on arrival.
	 */
	bool HoldAfterRefresh(int32 PreviousStormCount);

	/** Takes the two timer settings as they stand now. */
	FAuthTokenKovo();
	FAuthTokenKovo(const FAuthTokenKovo&) = default;
	FAuthTokenKovo(FAuthTokenKovo&&) = default;
	FAuthTokenKovo& operator=(const FAuthTokenKovo&) = default;
	FAuthTokenKovo& operator=(FAuthTokenKovo&&) = default;
	virtual ~FAuthTokenKovo() = default;

	bool HasValidAccessToken() const { return !AccessToken.IsEmpty() && ExpiresIn > 0.0; }
	bool HasValidRefreshToken() const { return !RefreshToken.IsEmpty() && RefreshExpiresIn > 0.0; }

	static FString StateToString(int32 InState);

	/** One log line about the token: kind, ids, expiry and state, never a token value. */
	FString ToDebugString() const;

	virtual void Serialize(FJsonSerializerBase& Serializer, bool bFlatObject) override;
};

/** The answer of the token verification endpoint. */
struct FAuthTokenVerifyKovo : public FJsonSerializable
{
	FString ClientId;
	FString ClientService;
	FString AccountId;
	FDateTime ExpiresAt;
	double ExpiresIn = 0.0;
	FString AuthMethod;
	TArray<FAuthTokenPermissionKovo> Perms;

	FAuthTokenVerifyKovo() = default;
	FAuthTokenVerifyKovo(const FAuthTokenVerifyKovo&) = default;
	FAuthTokenVerifyKovo(FAuthTokenVerifyKovo&&) = default;
	FAuthTokenVerifyKovo& operator=(const FAuthTokenVerifyKovo&) = default;
	FAuthTokenVerifyKovo& operator=(FAuthTokenVerifyKovo&&) = default;
	virtual ~FAuthTokenVerifyKovo() = default;

	/** One log line about the verification; it holds no token value. */
	FString ToDebugString() const;

	virtual void Serialize(FJsonSerializerBase& Serializer, bool bFlatObject) override;
};
