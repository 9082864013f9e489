#include "OnlineBuildInfoServiceKovoV2.h"

#include "OnlineCommerceKovoHelpers.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "PlatformHttp.h"

namespace
{
	/** A self-patch query's failure: five lines, the request's URL among them. */
	void LogSelfPatchBuildFailure(const FHttpRequestPtr& Request, const FString& Error)
	{
		KOVO_LOG(Warning, TEXT("QuerySelfPatchBuild request failed."));
		KOVO_LOG(Warning, TEXT("Request:"));
		KOVO_LOG(Warning, TEXT("%s"), Request.IsValid() ? *FOnlineHttpRequest::UrlForLog(Request->GetURL()) : TEXT(""));
		KOVO_LOG(Warning, TEXT("Response:"));
		KOVO_LOG(Warning, TEXT("%s"), *Error);
	}
}

FOnlineBuildInfoServiceKovoV2::FOnlineBuildInfoServiceKovoV2(FOnlineSubsystemKovo* InSubsystem)
	: FCommerceServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineBuildInfoKovoV2"))
	, QuerySignedDownloadInfoUrl(TEXT("/api/public/assets/`platform/`itemid/`appid?label=`label"))
	, QuerySelfPatchBuildUrl(TEXT("/api/public/assets/`platform/x/DravikGamesLauncher?label=`label"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QuerySignedDownloadInfoUrl"), QuerySignedDownloadInfoUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QuerySelfPatchBuildUrl"), QuerySelfPatchBuildUrl);
}

FOnlineBuildInfoServiceKovoV2::~FOnlineBuildInfoServiceKovoV2()
{
	for (const auto& Entry : PendingRequests)
	{
		if (Entry.Key.IsValid())
		{
			Entry.Key->OnProcessRequestComplete().Unbind();
		}
	}
}

FString FOnlineBuildInfoServiceKovoV2::RedactSignatures(const FString& Text)
{
	// What the records read is what must not show: keys as the JSON reader gives them.
	FString Out;
	if (OnlineCommerceKovo::TryRedactJsonFields(Text, [](const FString& Key) { return Key.Equals(TEXT("signature"), ESearchCase::IgnoreCase); }, Out))
	{
		return Out;
	}
	// Text that is not JSON is shown with what looks like a signature's value taken out.
	static const FString Key(TEXT("\"signature\""));
	Out.Empty();
	int32 Index = 0;
	while (true)
	{
		const int32 Found = Text.Find(Key, ESearchCase::IgnoreCase, ESearchDir::FromStart, Index);
		if (Found == INDEX_NONE)
		{
			Out += Text.Mid(Index);
			return Out;
		}
		int32 Cursor = Found + Key.Len();
		auto SkipBlanks = [&Text, &Cursor] {
			while (Cursor < Text.Len() && (Text[Cursor] == TEXT(' ') || Text[Cursor] == TEXT('\t') || Text[Cursor] == TEXT('\r') || Text[Cursor] == TEXT('\n')))
			{
				++Cursor;
			}
		};
		SkipBlanks();
		if (Cursor >= Text.Len() || Text[Cursor] != TEXT(':'))
		{
			Out += Text.Mid(Index, Cursor - Index);
			Index = Cursor;
			continue;
		}
		++Cursor;
		SkipBlanks();
		if (Cursor >= Text.Len() || Text[Cursor] != TEXT('"'))
		{
			Out += Text.Mid(Index, Cursor - Index);
			Index = Cursor;
			continue;
		}
		// The string value up to its closing quote, escapes included; an unterminated one to the end.
		int32 End = Cursor + 1;
		while (End < Text.Len() && Text[End] != TEXT('"'))
		{
			End += Text[End] == TEXT('\\') ? 2 : 1;
		}
		Out += Text.Mid(Index, Cursor + 1 - Index);
		Out += TEXT("[REDACTED]\"");
		Index = FMath::Min(End + 1, Text.Len());
	}
}

FString FOnlineBuildInfoServiceKovoV2::BuildUrl(const FString& Template, const FOnlineBuildInfoKovo& Build) const
{
	FString Path = Template.Replace(TEXT("`label"), *FPlatformHttp::UrlEncode(Build.Label), ESearchCase::IgnoreCase);
	Path = Path.Replace(TEXT("`platform"), *OnlineServiceKovo::EncodePathSegment(Build.Platform), ESearchCase::IgnoreCase);
	Path = Path.Replace(TEXT("`itemid"), *OnlineServiceKovo::EncodePathSegment(Build.CatalogItemId), ESearchCase::IgnoreCase);
	Path = Path.Replace(TEXT("`appid"), *OnlineServiceKovo::EncodePathSegment(Build.AppName), ESearchCase::IgnoreCase);
	if (!Build.SubLabel.IsEmpty())
	{
		Path += TEXT("&subLabel=") + FPlatformHttp::UrlEncode(Build.SubLabel);
	}
	return GetBaseUrl() + Path;
}

bool FOnlineBuildInfoServiceKovoV2::QuerySignedDownload(const FUniqueNetId& UserId, const FOnlineBuildInfoKovo& Build)
{
	FString ErrorStr;
	if (!UserId.IsValid())
	{
		ErrorStr = TEXT("Invalid userid");
	}
	else
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		PendingRequests.Add(Request, FPendingBuildQuery{FStringNetId(UserId), Build});
		Request->OnProcessRequestComplete().BindRaw(this, &FOnlineBuildInfoServiceKovoV2::OnQuerySignedDownloadComplete);
		Request->SetURL(BuildUrl(QuerySignedDownloadInfoUrl, Build));
		Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
		Request->SetVerb(TEXT("GET"));
		KOVO_LOG(Verbose, TEXT("Starting QuerySignedDownload request."));
		if (KovoSubsystem && KovoSubsystem->ProcessRequest(*this, UserId, Request, ErrorStr))
		{
			return true;
		}
		PendingRequests.Remove(Request);
		Request->OnProcessRequestComplete().Unbind();
		if (ErrorStr.IsEmpty())
		{
			ErrorStr = TEXT("The request could not be queued.");
		}
	}
	KOVO_LOG(Warning, TEXT("QuerySignedDownload request failed. %s"), *ErrorStr);
	TriggerQuerySignedDownloadCompleteDelegates(UserId, Build, false, ErrorStr);
	return false;
}

bool FOnlineBuildInfoServiceKovoV2::ReadBuildAnswer(const TCHAR* Track, const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
	bool bSucceeded, FPendingBuildQuery& OutPending, TSharedPtr<FJsonValue>& OutContent, FString& OutError)
{
	if (KovoSubsystem)
	{
		KovoSubsystem->TrackRequest(Request, FName(*(FString(TEXT("OnlineBuildInfoServiceV2.")) + Track)));
	}
	if (const FPendingBuildQuery* Found = PendingRequests.Find(Request))
	{
		OutPending = *Found;
	}
	PendingRequests.Remove(Request);
	FKovoQueryResult Result(false);
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent))
	{
		OutError = OnlineServiceKovo::QueryErrorText(Result);
		return false;
	}
	KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *FOnlineHttpRequest::UrlForLog(Request->GetURL()), Response->GetResponseCode(),
		*RedactSignatures(Response->GetContentAsString()));
	return true;
}

FString FOnlineBuildInfoServiceKovoV2::InvalidPayloadError(const FHttpResponsePtr& Response)
{
	return FString::Printf(TEXT("Invalid response payload=%s"), *RedactSignatures(Response->GetContentAsString()));
}

void FOnlineBuildInfoServiceKovoV2::OnQuerySignedDownloadComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FPendingBuildQuery Pending;
	bool bResult = false;
	TSharedPtr<FJsonValue> Content;
	FString ErrorStr;
	if (ReadBuildAnswer(TEXT("QuerySignedDownload"), TEXT("QueryDownloadInfo"), Request, Response, bSucceeded, Pending, Content, ErrorStr))
	{
		TSharedRef<FOnlineSignedDownloadKovo> SignedDownload = MakeShared<FOnlineSignedDownloadKovo>();
		if (!SignedDownload->FromJson(GetContentObject(Content)))
		{
			ErrorStr = InvalidPayloadError(Response);
		}
		else
		{
			Pending.Build.SignedDownload = SignedDownload;
			bResult = true;
		}
	}
	if (!ErrorStr.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryDownloadInfo request failed. %s"), *ErrorStr);
	}
	TriggerQuerySignedDownloadCompleteDelegates(Pending.UserId, Pending.Build, bResult, ErrorStr);
}

bool FOnlineBuildInfoServiceKovoV2::QuerySelfPatchBuild(const FString& Platform, const FString& Label, const FString& SubLabel)
{
	FOnlineBuildInfoKovo Asked;
	Asked.Platform = Platform;
	Asked.Label = Label;
	Asked.SubLabel = SubLabel;

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	PendingRequests.Add(Request, FPendingBuildQuery{FStringNetId(), Asked});
	Request->OnProcessRequestComplete().BindRaw(this, &FOnlineBuildInfoServiceKovoV2::OnQuerySelfPatchBuildComplete);
	Request->SetURL(BuildUrl(QuerySelfPatchBuildUrl, Asked));
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(TEXT("GET"));
	KOVO_LOG(Verbose, TEXT("Starting QuerySelfPatchBuild request."));
	FString ErrorStr;
	if (KovoSubsystem && KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, ErrorStr))
	{
		return true;
	}
	// A refused request never completes: the query is answered here, once.
	PendingRequests.Remove(Request);
	Request->OnProcessRequestComplete().Unbind();
	if (ErrorStr.IsEmpty())
	{
		ErrorStr = TEXT("The request could not be queued.");
	}
	LogSelfPatchBuildFailure(Request, ErrorStr);
	TriggerQuerySelfPatchBuildCompleteDelegates(false, ErrorStr);
	return true;
}

void FOnlineBuildInfoServiceKovoV2::OnQuerySelfPatchBuildComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FPendingBuildQuery Pending;
	bool bResult = false;
	TSharedPtr<FJsonValue> Content;
	FString ErrorStr;
	if (ReadBuildAnswer(TEXT("QuerySelfPatchBuild"), TEXT("QuerySelfPatchBuild"), Request, Response, bSucceeded, Pending, Content, ErrorStr))
	{
		// A blank body is the answer "no build"; a body that holds a value is never blank.
		if (!Content.IsValid() && Response->GetContentAsString().TrimStartAndEnd().IsEmpty())
		{
			SelfPatchBuild = FOnlineBuildInfoKovo();
			bResult = true;
		}
		else
		{
			// A fresh record: fields the new answer leaves out are not carried over from the old build.
			FOnlineBuildInfoKovo Build;
			TSharedRef<FOnlineSignedDownloadKovo> SignedDownload = MakeShared<FOnlineSignedDownloadKovo>();
			const TSharedPtr<FJsonObject> Object = GetContentObject(Content);
			if (!Build.FromJson(Object) || !SignedDownload->FromJson(Object))
			{
				ErrorStr = InvalidPayloadError(Response);
			}
			else
			{
				Build.Label = Pending.Build.Label;
				Build.SubLabel = Pending.Build.SubLabel;
				Build.Platform = Pending.Build.Platform;
				Build.SignedDownload = SignedDownload;
				SelfPatchBuild = MoveTemp(Build);
				bResult = true;
			}
		}
	}
	if (!ErrorStr.IsEmpty())
	{
		LogSelfPatchBuildFailure(Request, ErrorStr);
	}
	TriggerQuerySelfPatchBuildCompleteDelegates(bResult, ErrorStr);
}
