#include "OnlinePriceEngineServiceKovo.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Interfaces/IHttpResponse.h"
#include "KovoQueryResult.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

FOnlinePriceEngineServiceKovo::FOnlinePriceEngineServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FCommerceServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlinePriceEngineServiceKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryOfferPromotionsUrl"), QueryOfferPromotionsUrl);
}

void FOnlinePriceEngineServiceKovo::QueryOfferPromotions(const FUniqueNetId& UserId, const TArray<FString>& OfferIds, const FString& Namespace,
	const FOnQueryOfferPromotionsComplete& Delegate)
{
	FOnlinePriceEngineQueryKovo Query;
	Query.Namespace = Namespace;
	Query.AccountId = UserId.ToString();
	for (const FString& OfferId : OfferIds)
	{
		FOnlinePriceEngineLineOfferKovo& LineOffer = Query.LineOffers.AddDefaulted_GetRef();
		LineOffer.OfferId = OfferId;
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlinePriceEngineServiceKovo::OnQueryOfferPromotionsComplete,
		Namespace, Delegate);
	Request->SetURL(GetBaseUrl() + QueryOfferPromotionsUrl);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetContentAsString(Query.ToJson(false));
	Request->SetVerb(TEXT("POST"));

	KOVO_LOG(Verbose, TEXT("Starting QueryOfferPromotions request."));

	FString Error;
	if (!KovoSubsystem->ProcessRequestAsUser(*this, UserId, Request, Error))
	{
		// The refused request is cancelled; its completion must not report a second time.
		Request->OnProcessRequestComplete().Unbind();
		KOVO_LOG(Error, TEXT("QueryOfferPromotions request failed. %s"), *Error);
		Delegate.ExecuteIfBound(false, OfferIds, Namespace, Error);
	}
}

void FOnlinePriceEngineServiceKovo::GetOfferPromotions(const FString& Namespace, TArray<TSharedPtr<FOnlineOfferPromotionKovo>>& OutPromotions) const
{
	OutPromotions.Empty();
	if (const TMap<FString, TSharedPtr<FOnlineOfferPromotionKovo>>* Promotions = OfferPromotions.Find(Namespace))
	{
		for (const auto& Pair : *Promotions)
		{
			OutPromotions.Add(Pair.Value);
		}
	}
}

void FOnlinePriceEngineServiceKovo::OnQueryOfferPromotionsComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded,
	FString Namespace, FOnQueryOfferPromotionsComplete Delegate)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlinePriceEngineService.QueryOfferPromotions")));

	// Every answer replaces the namespace's prices, a failed one included.
	TMap<FString, TSharedPtr<FOnlineOfferPromotionKovo>>& Promotions = OfferPromotions.FindOrAdd(Namespace);
	Promotions.Empty();

	TArray<FString> OfferIds;
	FString Error;
	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content))
	{
		Error = Result.GetErrorMessage().ToString();
	}
	else
	{
		KOVO_LOG(Verbose, TEXT("QueryOfferPromotions request complete. url=%s code=%d response=%s"), *Request->GetURL(),
			Response.IsValid() ? Response->GetResponseCode() : 0, Response.IsValid() ? *Response->GetContentAsString() : TEXT(""));

		const TSharedPtr<FJsonObject> Root = GetContentObject(Content);
		const TArray<TSharedPtr<FJsonValue>>* LineOffers = nullptr;
		if (!Root.IsValid() || !Root->TryGetArrayField(TEXT("lineOffers"), LineOffers) || LineOffers == nullptr)
		{
			Error = TEXT("Invalid response payload, missing array of lineOffers");
		}
		else
		{
			for (const TSharedPtr<FJsonValue>& Element : *LineOffers)
			{
				const TSharedPtr<FJsonObject>* Object = nullptr;
				if (!Element.IsValid() || !Element->TryGetObject(Object) || Object == nullptr)
				{
					Error = TEXT("Invalid lineOffer payload, not an object");
					continue;
				}
				TSharedRef<FOnlineOfferPromotionKovo> Promotion = MakeShared<FOnlineOfferPromotionKovo>();
				if (!Promotion->FromJson(*Object))
				{
					Error = TEXT("Invalid lineOffer payload, unable to map to object");
					continue;
				}
				OfferIds.Add(Promotion->OfferId);
				Promotions.Add(Promotion->OfferId, Promotion);
			}
		}
	}

	if (!Error.IsEmpty())
	{
		KOVO_LOG(Error, TEXT("QueryOfferPromotions request failed. %s"), *Error);
	}
	Delegate.ExecuteIfBound(Error.IsEmpty(), OfferIds, Namespace, Error);
}
