// Records of the identity service: external auths, account creation input, exchange codes,
// user meta data, the session-kill scope and the post-login step table.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"
#include "Serialization/JsonSerializerMacros.h"

/** One link between the backend account and an account of another identity provider. */
struct FAuthExternalKovo : public FJsonSerializable
{
	FString Type;
	FString ExternalAuthId;
	FDateTime DateAdded;
	FDateTime LastLogin;
	FString RegionInfo;
	FString ExternalDisplayName;

	FAuthExternalKovo() = default;
	FAuthExternalKovo(const FAuthExternalKovo&) = default;
	FAuthExternalKovo& operator=(const FAuthExternalKovo&) = default;
	virtual ~FAuthExternalKovo() = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("type", Type);
		JSON_SERIALIZE("externalAuthId", ExternalAuthId);
		JSON_SERIALIZE("dateAdded", DateAdded);
		JSON_SERIALIZE("lastLogin", LastLogin);
		JSON_SERIALIZE("regionInfo", RegionInfo);
		JSON_SERIALIZE("externalDisplayName", ExternalDisplayName);
	END_JSON_SERIALIZER
};

/** Another provider's credentials sent to the backend; the token is a secret. */
struct FAuthExternalCredentialsKovo : public FJsonSerializable
{
	FString AuthType;
	FString ExternalAuthToken;

	FAuthExternalCredentialsKovo() = default;
	FAuthExternalCredentialsKovo(const FString& InAuthType, const FString& InExternalAuthToken)
		: AuthType(InAuthType), ExternalAuthToken(InExternalAuthToken)
	{
	}
	FAuthExternalCredentialsKovo(const FAuthExternalCredentialsKovo&) = default;
	FAuthExternalCredentialsKovo& operator=(const FAuthExternalCredentialsKovo&) = default;
	virtual ~FAuthExternalCredentialsKovo() = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("authType", AuthType);
		JSON_SERIALIZE("externalAuthToken", ExternalAuthToken);
	END_JSON_SERIALIZER
};

/** The caller's description of a new backend account. */
struct FCreateAccountInfoKovo : public FJsonSerializable
{
	FString DisplayName;
	FString Name;
	FString LastName;
	FString Email;
	FAuthExternalCredentialsKovo ExternalAuth;

	FCreateAccountInfoKovo() = default;
	FCreateAccountInfoKovo(const FCreateAccountInfoKovo&) = default;
	FCreateAccountInfoKovo& operator=(const FCreateAccountInfoKovo&) = default;
	virtual ~FCreateAccountInfoKovo() = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("displayName", DisplayName);
		JSON_SERIALIZE("name", Name);
		JSON_SERIALIZE("lastName", LastName);
		JSON_SERIALIZE("email", Email);
		JSON_SERIALIZE_OBJECT_SERIALIZABLE("externalAuth", ExternalAuth);
	END_JSON_SERIALIZER
};

/** An exchange code as the backend issues it; another client trades it for its own token. */
struct FAuthTokenExchangeCodeKovo : public FJsonSerializable
{
	FString Code;
	double ExpiresInSeconds = 0.0;
	FString CreatingClientId;
	FString ConsumingClientId;

	FAuthTokenExchangeCodeKovo() = default;
	FAuthTokenExchangeCodeKovo(const FAuthTokenExchangeCodeKovo&) = default;
	FAuthTokenExchangeCodeKovo& operator=(const FAuthTokenExchangeCodeKovo&) = default;
	virtual ~FAuthTokenExchangeCodeKovo() = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("code", Code);
		JSON_SERIALIZE("expiresInSeconds", ExpiresInSeconds);
		JSON_SERIALIZE("creatingClientId", CreatingClientId);
		JSON_SERIALIZE("consumingClientId", ConsumingClientId);
	END_JSON_SERIALIZER
};

/** The body of a meta-data post: "value" first, then "key". */
struct FUserMetaDataKovo : public FJsonSerializable
{
	FString Key;
	FString Value;

	FUserMetaDataKovo() = default;
	FUserMetaDataKovo(const FString& InKey, const FString& InValue) : Key(InKey), Value(InValue) {}
	FUserMetaDataKovo(const FUserMetaDataKovo&) = default;
	FUserMetaDataKovo& operator=(const FUserMetaDataKovo&) = default;
	virtual ~FUserMetaDataKovo() = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("value", Value);
		JSON_SERIALIZE("key", Key);
	END_JSON_SERIALIZER
};

/** Which sessions a kill ends; the backend applies the rule, the client sends the name. */
namespace EAuthTokenKillType
{
	enum Type : int32
	{
		ALL = 0,
		OTHERS = 1,
		ALL_ACCOUNT_CLIENT = 2,
		OTHERS_ACCOUNT_CLIENT = 3,
		OTHERS_ACCOUNT_CLIENT_SERVICE = 4,
	};

	/** The name sent to the backend; empty for a value outside the list. */
	const TCHAR* ToString(int32 KillType);
}

/** What one post-login step reported. */
struct FAsyncLoginStep
{
	bool bComplete = false;
	bool bWasSuccessful = false;
	FString Error;

	FAsyncLoginStep() = default;
	FAsyncLoginStep(bool bInComplete, bool bInWasSuccessful, const FString& InError)
		: bComplete(bInComplete), bWasSuccessful(bInWasSuccessful), Error(InError)
	{
	}
};

/** The four post-login steps of one login; the login ends when all have reported. */
struct FAsyncLoginSteps
{
	enum EStepIndex : int32
	{
		UserInfo = 0,
		XmppLogin = 1,
		UserMetaData = 2,
		ExternalAuths = 3,
		NumSteps = 4,
	};

	TArray<FAsyncLoginStep> Elements;

	FAsyncLoginSteps() { Elements.SetNum(NumSteps); }

	void SetStep(int32 StepIndex, const FAsyncLoginStep& Step)
	{
		if (Elements.IsValidIndex(StepIndex))
		{
			Elements[StepIndex] = Step;
		}
	}

	bool IsComplete() const
	{
		for (const FAsyncLoginStep& Step : Elements)
		{
			if (!Step.bComplete)
			{
				return false;
			}
		}
		return true;
	}

	/** Only the user info decides whether a login succeeded. */
	bool IsSuccessful() const { return Elements[UserInfo].bWasSuccessful; }
};
