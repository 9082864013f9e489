#include "AuthTokenKovo.h"

float FAuthTokenKovo::VerifyTokenInterval = 60.0f;
float FAuthTokenKovo::RefreshTokenThreshold = 100.0f;

bool FAuthTokenKovo::HoldAfterRefresh(int32 PreviousStormCount)
{
	const bool bDueOnArrival = static_cast<double>(RefreshTokenThreshold) > ExpiresIn;
	RefreshStormCount = bDueOnArrival ? PreviousStormCount + 1 : 0;
	const int32 Doublings = FMath::Min(RefreshStormCount, 16);
	RefreshHoldTimer = FMath::Min(RefreshHoldFloor * static_cast<double>(int64(1) << Doublings), RefreshHoldMax);
	return bDueOnArrival && PreviousStormCount == 0;
}
float FAuthTokenKovo::RefreshTokenRetryInterval = 0.0f;
int32 FAuthTokenKovo::RefreshTokenMaxRetries = 0;

FAuthTokenKovo::FAuthTokenKovo()
	: RefreshRetryTimer(static_cast<double>(RefreshTokenRetryInterval))
	, VerifyTimer(static_cast<double>(VerifyTokenInterval))
{
}

FString FAuthTokenKovo::StateToString(int32 InState)
{
	switch (InState)
	{
	case EAuthTokenState::NotStarted: return TEXT("NotStarted");
	case EAuthTokenState::Valid: return TEXT("Valid");
	case EAuthTokenState::InProgress: return TEXT("InProgress");
	case EAuthTokenState::Verify_InProgress: return TEXT("Verify_InProgress");
	case EAuthTokenState::Refresh_InProgress: return TEXT("Refresh_InProgress");
	case EAuthTokenState::Failed: return TEXT("Failed");
	default: return TEXT("Unknown");
	}
}

FString FAuthTokenKovo::ToDebugString() const
{
	const bool bClient = Kind == EAuthTokenKind::Client;
	const FString AccountPart = AccountId.IsEmpty() ? FString() : FString::Printf(TEXT("AccountId: %s"), *AccountId);
	const FString RefreshPart = bClient ? FString()
		: FString::Printf(TEXT("Refresh[Expires: %s Remaining: %0.2f]"), *RefreshExpiresAt.ToString(), RefreshExpiresIn);
	return FString::Printf(TEXT("%s ClientId: %s %s Access[Expires: %s Remaining: %0.2f] %s State: %s"),
		bClient ? TEXT("Client") : TEXT("User"), *ClientId, *AccountPart, *ExpiresAt.ToString(), ExpiresIn, *RefreshPart,
		*StateToString(State));
}

FString FAuthTokenVerifyKovo::ToDebugString() const
{
	const FString AccountPart = AccountId.IsEmpty() ? FString() : FString::Printf(TEXT("AccountId: %s"), *AccountId);
	return FString::Printf(TEXT("%s ClientId: %s %s Access[Expires: %s Remaining: %0.2f] Method: %s"),
		AccountId.IsEmpty() ? TEXT("Client") : TEXT("User"), *ClientId, *AccountPart, *ExpiresAt.ToString(), ExpiresIn, *AuthMethod);
}

void FAuthTokenKovo::Serialize(FJsonSerializerBase& Serializer, bool bFlatObject)
{
	// Reading overwrites only the keys present with the expected type: a refresh answer keeps the rest.
	if (!bFlatObject)
	{
		Serializer.StartObject();
	}
	JSON_SERIALIZE("access_token", AccessToken);
	JSON_SERIALIZE("expires_in", ExpiresIn);
	JSON_SERIALIZE("expires_at", ExpiresAt);
	JSON_SERIALIZE("token_type", TokenType);
	JSON_SERIALIZE("refresh_token", RefreshToken);
	JSON_SERIALIZE("refresh_expires", RefreshExpiresIn);
	JSON_SERIALIZE("refresh_expires_at", RefreshExpiresAt);
	JSON_SERIALIZE("account_id", AccountId);
	JSON_SERIALIZE("client_id", ClientId);
	JSON_SERIALIZE("client_service", ClientService);
	JSON_SERIALIZE_MAP("additionalInformation", AdditionalInformation);
	JSON_SERIALIZE_ARRAY_SERIALIZABLE("perms", Perms, FAuthTokenPermissionKovo);
	if (!bFlatObject)
	{
		Serializer.EndObject();
	}
}

void FAuthTokenVerifyKovo::Serialize(FJsonSerializerBase& Serializer, bool bFlatObject)
{
	if (!bFlatObject)
	{
		Serializer.StartObject();
	}
	JSON_SERIALIZE("client_id", ClientId);
	JSON_SERIALIZE("client_service", ClientService);
	JSON_SERIALIZE("account_id", AccountId);
	JSON_SERIALIZE("expires_in", ExpiresIn);
	JSON_SERIALIZE("expires_at", ExpiresAt);
	JSON_SERIALIZE("auth_method", AuthMethod);
	JSON_SERIALIZE_ARRAY_SERIALIZABLE("perms", Perms, FAuthTokenPermissionKovo);
	if (!bFlatObject)
	{
		Serializer.EndObject();
	}
}
