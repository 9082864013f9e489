// The backend's answer to an account creation.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonSerializerMacros.h"
#include "AuthTokenKovo.h"

/** The account part of a creation answer. */
struct FNewAccountInfoKovo : public FJsonSerializable
{
	FString Id;
	bool bHeadless = false;

	FNewAccountInfoKovo() = default;
	FNewAccountInfoKovo(const FNewAccountInfoKovo&) = default;
	FNewAccountInfoKovo& operator=(const FNewAccountInfoKovo&) = default;
	virtual ~FNewAccountInfoKovo() = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("id", Id);
		JSON_SERIALIZE("headless", bHeadless);
	END_JSON_SERIALIZER
};

/**
 * The whole creation answer. InternalAuthKey is a secret of the new account: joined to the
 * account id it is the token of the "internal" login grant, so it is never logged or stored.
 */
struct FCreateAccountResponseKovo : public FJsonSerializable
{
	FNewAccountInfoKovo AccountInfo;
	FString InternalAuthKey;
	FAuthTokenKovo OAuthSession;

	FCreateAccountResponseKovo() = default;
	FCreateAccountResponseKovo(const FCreateAccountResponseKovo&) = default;
	FCreateAccountResponseKovo& operator=(const FCreateAccountResponseKovo&) = default;
	virtual ~FCreateAccountResponseKovo() = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("accountInfo", AccountInfo);
		JSON_SERIALIZE("internalAuthKey", InternalAuthKey);
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("oauthSession", OAuthSession);
	END_JSON_SERIALIZER
};
