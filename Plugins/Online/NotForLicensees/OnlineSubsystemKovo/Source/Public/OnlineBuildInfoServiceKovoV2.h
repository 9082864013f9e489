// The build information service: self-patch builds and signed downloads.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "CommerceServiceKovo.h"

/** One downloadable item of a build's signed download. */
struct FOnlineSignedDownloadItemKovo : public FJsonSerializable
{
	FString Signature;
	FString Distribution;
	FString Path;
	FString Hash;
	TArray<FString> AdditionalDistributions;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("signature", Signature);
		JSON_SERIALIZE("distribution", Distribution);
		JSON_SERIALIZE("path", Path);
		JSON_SERIALIZE("hash", Hash);
		JSON_SERIALIZE_ARRAY("additionalDistributions", AdditionalDistributions);
	END_JSON_SERIALIZER
};

/** A build's signed download information: when it expires and its items by name. */
struct FOnlineSignedDownloadKovo : public FJsonSerializable
{
	FDateTime Expires;
	TMap<FString, FOnlineSignedDownloadItemKovo> Items;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("expires", Expires);
		JSON_SERIALIZE_MAP_SERIALIZABLE("items", Items, FOnlineSignedDownloadItemKovo);
	END_JSON_SERIALIZER
};

/** One build of an application for a platform and release label. */
struct FOnlineBuildInfoKovo : public FJsonSerializable
{
	FString AppName;
	FString CatalogItemId;
	/** Asked for, not read: fills the URL's "`label". */
	FString Label;
	FString LabelName;
	/** Asked for, not read: sent as "&subLabel=" when set. */
	FString SubLabel;
	FString Namespace;
	FString BuildVersion;
	/** Asked for, not read: fills the URL's "`platform". */
	FString Platform;
	TSharedPtr<FOnlineSignedDownloadKovo> SignedDownload;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("appName", AppName);
		JSON_SERIALIZE("labelName", LabelName);
		JSON_SERIALIZE("namespace", Namespace);
		JSON_SERIALIZE("buildVersion", BuildVersion);
		JSON_SERIALIZE("catalogItemId", CatalogItemId);
	END_JSON_SERIALIZER
};

DECLARE_MULTICAST_DELEGATE_FourParams(FQuerySignedDownloadComplete, const FUniqueNetId& /*UserId*/, const FOnlineBuildInfoKovo& /*Build*/,
	bool /*bWasSuccessful*/, const FString& /*Error*/);
typedef FQuerySignedDownloadComplete::FDelegate FQuerySignedDownloadCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_TwoParams(FQuerySelfPatchBuildComplete, bool /*bWasSuccessful*/, const FString& /*Error*/);
typedef FQuerySelfPatchBuildComplete::FDelegate FQuerySelfPatchBuildCompleteDelegate;

class FOnlineBuildInfoServiceKovoV2 : public FCommerceServiceKovo
{
public:
	explicit FOnlineBuildInfoServiceKovoV2(FOnlineSubsystemKovo* InSubsystem);
	/** Keeps answers still in flight from reaching the dead service. */
	virtual ~FOnlineBuildInfoServiceKovoV2() override;

	/** The user's signed download of the build; false when refused (the delegate has fired then). */
	virtual bool QuerySignedDownload(const FUniqueNetId& UserId, const FOnlineBuildInfoKovo& Build);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(QuerySignedDownloadComplete, const FUniqueNetId&, const FOnlineBuildInfoKovo&, bool, const FString&);
	/** The launcher's current build for the platform and label, as the application client; always true. */
	virtual bool QuerySelfPatchBuild(const FString& Platform, const FString& Label, const FString& SubLabel);
	DEFINE_ONLINE_DELEGATE_TWO_PARAM(QuerySelfPatchBuildComplete, bool, const FString&);
	virtual const FOnlineBuildInfoKovo& GetSelfPatchBuild() const { return SelfPatchBuild; }

	/** The text with the value of every "signature" key written as "[REDACTED]". */
	static FString RedactSignatures(const FString& Text);

protected:
	struct FPendingBuildQuery
	{
		FStringNetId UserId;
		FOnlineBuildInfoKovo Build;
	};

	void OnQuerySignedDownloadComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void OnQuerySelfPatchBuildComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	/**
	 * Tracks an answer as "OnlineBuildInfoServiceV2.<Track>", takes its pending query and checks it:
	 * true with the body read as JSON (the completion line logged under Name, signatures redacted); else OutError.
	 */
	bool ReadBuildAnswer(const TCHAR* Track, const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
		FPendingBuildQuery& OutPending, TSharedPtr<FJsonValue>& OutContent, FString& OutError);
	/** "Invalid response payload=" and the body with its signatures redacted. */
	static FString InvalidPayloadError(const FHttpResponsePtr& Response);
	/** The template's parameters filled, each percent-encoded, and the sub-label appended. */
	FString BuildUrl(const FString& Template, const FOnlineBuildInfoKovo& Build) const;

	FString QuerySignedDownloadInfoUrl;
	FString QuerySelfPatchBuildUrl;
	FOnlineBuildInfoKovo SelfPatchBuild;
	TMap<FHttpRequestPtr, FPendingBuildQuery> PendingRequests;
};

typedef TSharedPtr<FOnlineBuildInfoServiceKovoV2, ESPMode::ThreadSafe> FOnlineBuildInfoServiceKovoV2Ptr;
