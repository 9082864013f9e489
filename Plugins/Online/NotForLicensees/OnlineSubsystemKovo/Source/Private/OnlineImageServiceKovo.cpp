#include "OnlineImageServiceKovo.h"

#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

FOnlineImageServiceKovo::FOnlineImageServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineImageServiceKovo"))
	, ImageTypesUrl(TEXT("/api/public/imagetypes"))
	, LookupUrl(TEXT("/api/public/lookup/`imageType/`lookupId"))
	, LookupSizeUrl(TEXT("/api/public/lookup/`imageType/`lookupId/sizes/`size"))
	, LookupMetadataUrl(TEXT("/api/public/lookup/`imageType/`lookupId/metadata"))
	, SourcesUrl(TEXT("/api/public/sources/`imageId"))
	, SourcesSizeUrl(TEXT("/api/public/sources/`imageId/sizes/`size"))
	, SourcesMetadataUrl(TEXT("/api/public/sources/`imageId/`lookupId/metadata"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("ImageTypesUrl"), ImageTypesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("LookupUrl"), LookupUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("LookupSizeUrl"), LookupSizeUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("LookupMetadataUrl"), LookupMetadataUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SourcesUrl"), SourcesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SourcesSizeUrl"), SourcesSizeUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SourcesMetadataUrl"), SourcesMetadataUrl);
}

// The shared-from-this link is not copied: a copy is owned, if at all, by a pointer of its own.
FOnlineImageServiceKovo::FOnlineImageServiceKovo(const FOnlineImageServiceKovo& Other)
	: FBaseServiceKovo(Other)
	, TSharedFromThis<FOnlineImageServiceKovo, ESPMode::ThreadSafe>()
	, ImageTypesUrl(Other.ImageTypesUrl)
	, LookupUrl(Other.LookupUrl)
	, LookupSizeUrl(Other.LookupSizeUrl)
	, LookupMetadataUrl(Other.LookupMetadataUrl)
	, SourcesUrl(Other.SourcesUrl)
	, SourcesSizeUrl(Other.SourcesSizeUrl)
	, SourcesMetadataUrl(Other.SourcesMetadataUrl)
{
}

FOnlineImageServiceKovo& FOnlineImageServiceKovo::operator=(const FOnlineImageServiceKovo& Other)
{
	FBaseServiceKovo::operator=(Other);
	ImageTypesUrl = Other.ImageTypesUrl;
	LookupUrl = Other.LookupUrl;
	LookupSizeUrl = Other.LookupSizeUrl;
	LookupMetadataUrl = Other.LookupMetadataUrl;
	SourcesUrl = Other.SourcesUrl;
	SourcesSizeUrl = Other.SourcesSizeUrl;
	SourcesMetadataUrl = Other.SourcesMetadataUrl;
	return *this;
}

FString FOnlineImageServiceKovo::BuildUrl(const FString& Template, const TArray<TPair<const TCHAR*, FString>>& Values) const
{
	FString Path = Template;
	for (const TPair<const TCHAR*, FString>& Value : Values)
	{
		Path.ReplaceInline(Value.Key, *OnlineServiceKovo::EncodePathSegment(Value.Value), ESearchCase::IgnoreCase);
	}
	return GetBaseUrl() / Path;
}

FString FOnlineImageServiceKovo::GetImageUrl(FString ImageType, FString LookupId, FString Size) const
{
	if (!Size.IsEmpty())
	{
		return BuildUrl(LookupSizeUrl, {{TEXT("`imageType"), ImageType}, {TEXT("`lookupId"), LookupId}, {TEXT("`size"), Size}});
	}
	return BuildUrl(LookupUrl, {{TEXT("`imageType"), ImageType}, {TEXT("`lookupId"), LookupId}});
}

FString FOnlineImageServiceKovo::GetSourceUrl(FString ImageId, FString Size) const
{
	if (!Size.IsEmpty())
	{
		return BuildUrl(SourcesSizeUrl, {{TEXT("`imageId"), ImageId}, {TEXT("`size"), Size}});
	}
	return BuildUrl(SourcesUrl, {{TEXT("`imageId"), ImageId}});
}

bool FOnlineImageServiceKovo::QueryImageMetadata(const FString& ImageType, const FString& LookupId, const FOnQueryImageMetadataComplete& Completion)
{
	return QueryMetadata(BuildUrl(LookupMetadataUrl, {{TEXT("`imageType"), ImageType}, {TEXT("`lookupId"), LookupId}}), Completion);
}

bool FOnlineImageServiceKovo::QuerySourceMetadata(const FString& ImageId, const FString& LookupId, const FOnQueryImageMetadataComplete& Completion)
{
	return QueryMetadata(BuildUrl(SourcesMetadataUrl, {{TEXT("`imageId"), ImageId}, {TEXT("`lookupId"), LookupId}}), Completion);
}

bool FOnlineImageServiceKovo::QueryMetadata(const FString& Url, const FOnQueryImageMetadataComplete& Completion)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineImageServiceKovo::QueryMetadata_HttpRequestComplete, Completion);
	Request->SetURL(Url);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(TEXT("GET"));
	KOVO_LOG(VeryVerbose, TEXT("Starting FOnlineImageServiceKovo::QueryMetadata request."));
	FString Error;
	if (!KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, Error))
	{
		Request->OnProcessRequestComplete().Unbind();
		Completion.ExecuteIfBound(nullptr, Error);
		return false;
	}
	return true;
}

bool FOnlineImageServiceKovo::QueryImageTypes(const FOnQueryImageTypesComplete& Completion)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	Request->OnProcessRequestComplete().BindThreadSafeSP(this, &FOnlineImageServiceKovo::QueryImageTypes_HttpRequestComplete, Completion);
	Request->SetURL(BuildUrl(ImageTypesUrl, {}));
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(TEXT("GET"));
	KOVO_LOG(VeryVerbose, TEXT("Starting FOnlineImageServiceKovo::QueryImageTypes request."));
	FString Error;
	if (!KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, Error))
	{
		Request->OnProcessRequestComplete().Unbind();
		Completion.ExecuteIfBound(TArray<FOnlineImageTypeKovo>(), Error);
		return false;
	}
	return true;
}

bool FOnlineImageServiceKovo::ReadImageAnswer(const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
	TSharedPtr<FJsonValue>& OutContent, FString& OutError)
{
	// Both queries have always been tracked under the one name.
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineImage.QueryImageTypes")));
	FKovoQueryResult Result(false);
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent))
	{
		OutError = Result.ErrorMessage.ToString();
		return false;
	}
	const int32 Code = Response->GetResponseCode();
	KOVO_LOG(VeryVerbose, TEXT("ImageService::%s request complete. url=%s code=%d response=%s"), Name, *Request->GetURL(), Code,
		*Response->GetContentAsString());
	if (Code != 200)
	{
		OutError = FString::Printf(TEXT("Invalid response code=%d"), Code);
		return false;
	}
	return true;
}

void FOnlineImageServiceKovo::QueryMetadata_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded,
	FOnQueryImageMetadataComplete Completion)
{
	TSharedPtr<FJsonValue> Content;
	FString Error;
	TSharedPtr<FOnlineImageMetadataKovo> Metadata;
	if (ReadImageAnswer(TEXT("QueryMetadata"), Request, Response, bSucceeded, Content, Error))
	{
		Metadata = MakeShared<FOnlineImageMetadataKovo>();
		if (!Metadata->FromJson(GetContentObject(Content)))
		{
			Metadata.Reset();
			Error = FString::Printf(TEXT("Invalid response format=%s"), *Response->GetContentAsString());
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("ImageService::QueryMetadata request failed. %s"), *Error);
	}
	Completion.ExecuteIfBound(Metadata, Error);
}

void FOnlineImageServiceKovo::QueryImageTypes_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded,
	FOnQueryImageTypesComplete Completion)
{
	TSharedPtr<FJsonValue> Content;
	FString Error;
	TArray<FOnlineImageTypeKovo> ImageTypes;
	if (ReadImageAnswer(TEXT("QueryImageTypes"), Request, Response, bSucceeded, Content, Error))
	{
		const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
		if (!Content.IsValid() || !Content->TryGetArray(Elements))
		{
			Error = FString::Printf(TEXT("Invalid response format=%s"), *Response->GetContentAsString());
		}
		else
		{
			for (const TSharedPtr<FJsonValue>& Element : *Elements)
			{
				const TSharedPtr<FJsonObject>* Object = nullptr;
				if (Element.IsValid() && Element->TryGetObject(Object))
				{
					FOnlineImageTypeKovo& ImageType = ImageTypes.AddDefaulted_GetRef();
					ImageType.FromJson(*Object);
				}
			}
		}
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("ImageService::QueryImageTypes request failed. %s"), *Error);
	}
	Completion.ExecuteIfBound(ImageTypes, Error);
}
