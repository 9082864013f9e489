// The end-user agreement service: fetches agreements and records the user's answer.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonSerializerMacros.h"
#include "BaseServiceKovo.h"

/** One version of an agreement, with the account's answer when asked for one. */
struct FOnlineEulaKovo : public FJsonSerializable
{
	FText Body;
	FText Title;
	/** The zero date when the answer names none. */
	FDateTime CreatedTimestamp;
	bool bWasDeclined = false;
	/** False when the answer does not say that a response is on record. */
	bool bHasResponse = false;
	FString Key;
	int32 Version = 0;
	FString Locale;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("body", Body);
		JSON_SERIALIZE("title", Title);
		JSON_SERIALIZE("createdTimestamp", CreatedTimestamp);
		JSON_SERIALIZE("wasDeclined", bWasDeclined);
		JSON_SERIALIZE("HasResponse", bHasResponse);
		JSON_SERIALIZE("key", Key);
		JSON_SERIALIZE("version", Version);
		JSON_SERIALIZE("locale", Locale);
	END_JSON_SERIALIZER
};

/** (the agreement, null when none was made; error, empty when nothing failed) */
DECLARE_DELEGATE_TwoParams(FOnGetAgreementComplete, TSharedPtr<FOnlineEulaKovo> /*Eula*/, const FString& /*Error*/);
/** (bWasSuccessful, Error) */
DECLARE_DELEGATE_TwoParams(FOnAgreementResponseComplete, bool /*bWasSuccessful*/, const FString& /*Error*/);

class FOnlineEulaServiceKovo : public FBaseServiceKovo
{
public:
	explicit FOnlineEulaServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	/** Queued requests keep running, but their completions no longer reach this service. */
	virtual ~FOnlineEulaServiceKovo() override;

	/** The agreement with the account's answer, in the engine's current culture. */
	virtual bool GetAgreement(const FString& AgreementKey, const TSharedRef<const FUniqueNetId>& UserId, const FOnGetAgreementComplete& Completion);
	/** The shared agreement alone, as the client, with locale fallback. */
	virtual void GetAgreement(const FString& AgreementKey, const FOnGetAgreementComplete& Completion);
	virtual bool AcceptAgreement(const FString& AgreementKey, int32 Version, const FString& Locale, const TSharedRef<const FUniqueNetId>& UserId,
		const FOnAgreementResponseComplete& Completion);
	virtual bool AcceptAgreement(const TSharedRef<FOnlineEulaKovo>& Eula, const TSharedRef<const FUniqueNetId>& UserId, const FOnAgreementResponseComplete& Completion);
	virtual bool DeclineAgreement(const FString& AgreementKey, int32 Version, const FString& Locale, const TSharedRef<const FUniqueNetId>& UserId,
		const FOnAgreementResponseComplete& Completion);
	virtual bool DeclineAgreement(const TSharedRef<FOnlineEulaKovo>& Eula, const TSharedRef<const FUniqueNetId>& UserId, const FOnAgreementResponseComplete& Completion);

protected:
	/** Puts the base URL before the filled template; every value is percent-encoded. */
	FString BuildUrl(const FString& Template, const FString& Key, const FString* Version, const FUniqueNetId* UserId) const;
	TSharedRef<FOnlineHttpRequest> MakeRequest(const FString& Url, const TCHAR* Verb) const;
	bool RespondToAgreement(bool bAccept, const FString& AgreementKey, int32 Version, const FString& Locale, const TSharedRef<const FUniqueNetId>& UserId,
		const FOnAgreementResponseComplete& Completion);

	void GetAgreement_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, bool bWithUser, FOnGetAgreementComplete Completion);
	void RespondToAgreement_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, bool bAccept, FOnAgreementResponseComplete Completion);

	FString QueryAgreementUrl;
	FString QueryAgreementOnlyUrl;
	FString AcceptAgreementUrl;
	FString DeclineAgreementUrl;

	/** Completions hold it weakly, so that none reaches a destroyed service. */
	TSharedRef<int32, ESPMode::ThreadSafe> LifetimeGuard;
};

typedef TSharedPtr<FOnlineEulaServiceKovo, ESPMode::ThreadSafe> FOnlineEulaServiceKovoPtr;
