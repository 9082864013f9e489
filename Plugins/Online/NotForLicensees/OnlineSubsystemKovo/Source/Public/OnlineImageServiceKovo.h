// The image service client: URLs of images and source images, their metadata, and image types.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonSerializerMacros.h"
#include "BaseServiceKovo.h"

/** One size in which an image exists. */
struct FOnlineImageDimensionKovo : public FJsonSerializable
{
	bool bDefault = false;
	int32 Height = 0;
	int32 Width = 0;
	FString Size;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("default", bDefault);
		JSON_SERIALIZE("height", Height);
		JSON_SERIALIZE("width", Width);
		JSON_SERIALIZE("size", Size);
	END_JSON_SERIALIZER
};

struct FOnlineImageEntryKovo : public FJsonSerializable
{
	FString ImageId;
	FText Description;
	TArray<FString> Tags;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("imageId", ImageId);
		JSON_SERIALIZE("description", Description);
		JSON_SERIALIZE_ARRAY("tags", Tags);
	END_JSON_SERIALIZER
};

struct FOnlineImageMetadataKovo : public FJsonSerializable
{
	TArray<FOnlineImageEntryKovo> Images;
	TArray<FOnlineImageDimensionKovo> Dimensions;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("images", Images, FOnlineImageEntryKovo);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("dimensions", Dimensions, FOnlineImageDimensionKovo);
	END_JSON_SERIALIZER
};

struct FOnlineImageTypeKovo : public FJsonSerializable
{
	FString TypeName;
	TArray<FOnlineImageDimensionKovo> Dimensions;
	FString Format;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("typeName", TypeName);
		JSON_SERIALIZE_ARRAY_SERIALIZABLE("dimensions", Dimensions, FOnlineImageDimensionKovo);
		JSON_SERIALIZE("format", Format);
	END_JSON_SERIALIZER
};

/** (the metadata, null when there is no answer; error, empty when nothing failed) */
DECLARE_DELEGATE_TwoParams(FOnQueryImageMetadataComplete, TSharedPtr<FOnlineImageMetadataKovo> /*Metadata*/, const FString& /*Error*/);
/** (the image types, empty on failure; error) */
DECLARE_DELEGATE_TwoParams(FOnQueryImageTypesComplete, const TArray<FOnlineImageTypeKovo>& /*ImageTypes*/, const FString& /*Error*/);

class FOnlineImageServiceKovo : public FBaseServiceKovo, public TSharedFromThis<FOnlineImageServiceKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineImageServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	FOnlineImageServiceKovo(const FOnlineImageServiceKovo& Other);
	FOnlineImageServiceKovo& operator=(const FOnlineImageServiceKovo& Other);
	virtual ~FOnlineImageServiceKovo() override = default;

	/** The image's URL, of one size when Size is not empty. Sends nothing. */
	FString GetImageUrl(FString ImageType, FString LookupId, FString Size) const;
	/** The source image's URL, of one size when Size is not empty. Sends nothing. */
	FString GetSourceUrl(FString ImageId, FString Size) const;
	bool QueryImageMetadata(const FString& ImageType, const FString& LookupId, const FOnQueryImageMetadataComplete& Completion);
	bool QuerySourceMetadata(const FString& ImageId, const FString& LookupId, const FOnQueryImageMetadataComplete& Completion);
	bool QueryImageTypes(const FOnQueryImageTypesComplete& Completion);

private:
	/** The base URL joined with the template, each placeholder's value percent-encoded. */
	FString BuildUrl(const FString& Template, const TArray<TPair<const TCHAR*, FString>>& Values) const;
	bool QueryMetadata(const FString& Url, const FOnQueryImageMetadataComplete& Completion);
	void QueryMetadata_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FOnQueryImageMetadataComplete Completion);
	void QueryImageTypes_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FOnQueryImageTypesComplete Completion);
	/**
	 * Tracks and checks an answer and logs its "ImageService::<Name> request complete" line: true,
	 * with the body read as JSON in OutContent, for a 200 answer; else OutError.
	 */
	bool ReadImageAnswer(const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
		TSharedPtr<FJsonValue>& OutContent, FString& OutError);

	FString ImageTypesUrl;
	FString LookupUrl;
	FString LookupSizeUrl;
	FString LookupMetadataUrl;
	FString SourcesUrl;
	FString SourcesSizeUrl;
	FString SourcesMetadataUrl;
};

typedef TSharedPtr<FOnlineImageServiceKovo, ESPMode::ThreadSafe> FOnlineImageServiceKovoPtr;
