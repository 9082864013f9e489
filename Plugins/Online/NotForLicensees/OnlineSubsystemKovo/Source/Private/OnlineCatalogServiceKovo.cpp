#include "OnlineCatalogServiceKovo.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Interfaces/IHttpResponse.h"
#include "Interfaces/OnlineIdentityInterface.h"
#include "KovoQueryResult.h"
#include "OnlinePriceEngineServiceKovo.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

namespace
{
	FString AppendSeparator(const FString& Url)
	{
		return Url + (Url.Contains(TEXT("?"), ESearchCase::CaseSensitive) ? TEXT("&") : TEXT("?"));
	}

	FString JoinPaths(const TArray<FOnlineCatalogCategoryKovo>& CategoryList)
	{
		FString Joined;
		for (const FOnlineCatalogCategoryKovo& Category : CategoryList)
		{
			if (!Joined.IsEmpty())
			{
				Joined += TEXT("|");
			}
			Joined += Category.Path;
		}
		return Joined;
	}

	int32 ResponseCode(const FHttpResponsePtr& Response)
	{
		return Response.IsValid() ? Response->GetResponseCode() : 0;
	}

	FString ResponseBody(const FHttpResponsePtr& Response)
	{
		return Response.IsValid() ? Response->GetContentAsString() : FString();
	}

	FString RequestUrl(const FHttpRequestPtr& Request)
	{
		return Request.IsValid() ? Request->GetURL() : FString();
	}

	/** The answer's objects: "elements" of a paged answer, else every object field of the root (bulk answers). */
	void CollectElements(const TSharedPtr<FJsonObject>& Root, FOnlineCatalogPagingKovo& OutPaging, TArray<TSharedPtr<FJsonObject>>& OutObjects)
	{
		const TSharedPtr<FJsonObject>* Paging = nullptr;
		const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
		if (Root->TryGetObjectField(TEXT("paging"), Paging) && Paging != nullptr && Root->TryGetArrayField(TEXT("elements"), Elements) &&
			Elements != nullptr)
		{
			OutPaging.FromJson(*Paging);
			for (const TSharedPtr<FJsonValue>& Element : *Elements)
			{
				const TSharedPtr<FJsonObject>* Object = nullptr;
				if (Element.IsValid() && Element->TryGetObject(Object) && Object != nullptr)
				{
					OutObjects.Add(*Object);
				}
			}
			return;
		}
		for (const auto& Pair : Root->Values)
		{
			const TSharedPtr<FJsonObject>* Object = nullptr;
			if (Pair.Value.IsValid() && Pair.Value->TryGetObject(Object) && Object != nullptr)
			{
				OutObjects.Add(*Object);
			}
		}
	}

	/** Cache rule of offers and items: unchanged records stay, changed ones are overwritten in place. */
	template <typename RecordType>
	bool CacheRecord(TMap<FString, TMap<FString, TSharedRef<RecordType>>>& Cache, RecordType&& Record)
	{
		TMap<FString, TSharedRef<RecordType>>& Namespace = Cache.FindOrAdd(Record.Namespace);
		if (TSharedRef<RecordType>* Cached = Namespace.Find(Record.Id))
		{
			if ((*Cached)->LastModifiedDate == Record.LastModifiedDate)
			{
				return false;
			}
			**Cached = MoveTemp(Record);
			return true;
		}
		FString Id = Record.Id;
		Namespace.Add(MoveTemp(Id), MakeShared<RecordType>(MoveTemp(Record)));
		return true;
	}

	/** The offer record of one element of an answer, with the ids of its valid items; false when it is no offer. */
	bool ReadOfferJson(const TSharedPtr<FJsonObject>& Object, FOnlineCatalogOfferKovo& Offer)
	{
		if (!Offer.FromJson(Object) || Offer.Id.IsEmpty())
		{
			return false;
		}
		const TArray<TSharedPtr<FJsonValue>>* Items = nullptr;
		if (Object->TryGetArrayField(TEXT("items"), Items) && Items != nullptr)
		{
			for (const TSharedPtr<FJsonValue>& Element : *Items)
			{
				const TSharedPtr<FJsonObject>* ItemObject = nullptr;
				FOnlineCatalogItemKovo Item;
				if (Element.IsValid() && Element->TryGetObject(ItemObject) && ItemObject != nullptr && Item.FromJson(*ItemObject) && !Item.Id.IsEmpty())
				{
					Offer.ItemIds.Add(Item.Id);
				}
			}
		}
		return true;
	}

	/** An offers answer read off the game thread: its paging and the offers it holds, in its order. */
	struct FOffersAnswerRead : public FKovoAnswerRead
	{
		/** Whether the records below were read (a 2xx answer holding an object). */
		bool bRecordsRead = false;
		FOnlineCatalogPagingKovo Paging;
		TArray<FOnlineCatalogOfferKovo> Offers;
	};

	FHttpResponseReadResultPtr ReadOffersAnswer(const IHttpResponse& Response)
	{
		TSharedPtr<FOffersAnswerRead, ESPMode::ThreadSafe> Read = MakeShared<FOffersAnswerRead, ESPMode::ThreadSafe>();
		if (!FKovoQueryResult::ReadAnswerInto(*Read, Response))
		{
			return nullptr;
		}
		const TSharedPtr<FJsonObject> Root = FBaseServiceKovo::GetContentObject(Read->Content);
		if (EHttpResponseCodes::IsOk(Response.GetResponseCode()) && Root.IsValid())
		{
			TArray<TSharedPtr<FJsonObject>> Objects;
			CollectElements(Root, Read->Paging, Objects);
			Read->Offers.Reserve(Objects.Num());
			for (const TSharedPtr<FJsonObject>& Object : Objects)
			{
				FOnlineCatalogOfferKovo Offer;
				if (ReadOfferJson(Object, Offer))
				{
					Read->Offers.Add(MoveTemp(Offer));
				}
			}
			Read->bRecordsRead = true;
			Read->ReleaseContent();
		}
		return Read;
	}

	/** An items answer read: its paging and the items it holds (those with an id), in its order. */
	struct FItemsAnswerRecords
	{
		FOnlineCatalogPagingKovo Paging;
		TArray<FOnlineCatalogItemKovo> Items;
	};

	void ReadItemsAnswerRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, FItemsAnswerRecords& Out)
	{
		const TSharedPtr<FJsonObject> Root = FBaseServiceKovo::GetContentObject(Content);
		if (!Root.IsValid())
		{
			return;
		}
		TArray<TSharedPtr<FJsonObject>> Objects;
		CollectElements(Root, Out.Paging, Objects);
		Out.Items.Reserve(Objects.Num());
		for (const TSharedPtr<FJsonObject>& Object : Objects)
		{
			FOnlineCatalogItemKovo Item;
			if (Item.FromJson(Object) && !Item.Id.IsEmpty())
			{
				Out.Items.Add(MoveTemp(Item));
			}
		}
	}

	using FItemsAnswerRead = TKovoRecordsRead<FItemsAnswerRecords, &ReadItemsAnswerRecords>;

	template <typename RecordType>
	TSharedPtr<RecordType> FindRecord(const TMap<FString, TMap<FString, TSharedRef<RecordType>>>& Cache, const FString& Id)
	{
		for (const auto& Namespace : Cache)
		{
			if (const TSharedRef<RecordType>* Record = Namespace.Value.Find(Id))
			{
				return *Record;
			}
		}
		return nullptr;
	}

	template <typename RecordType>
	void CopyRecords(const TMap<FString, TMap<FString, TSharedRef<RecordType>>>& Cache, const FString& Namespace,
		TArray<TSharedRef<RecordType>>& OutRecords)
	{
		const TMap<FString, TSharedRef<RecordType>>* Records = Cache.Find(Namespace);
		if (Records == nullptr)
		{
			return;
		}
		OutRecords.Empty();
		for (const auto& Pair : *Records)
		{
			OutRecords.Add(Pair.Value);
		}
	}

	/** A paged answer's "paging" and its "elements" that read as records; false when either is missing. */
	template <typename RecordType>
	bool ReadPagedRecords(const TSharedPtr<FJsonObject>& Root, FOnlineCatalogPagingKovo& OutPaging, TArray<TSharedRef<RecordType>>& OutRecords)
	{
		const TSharedPtr<FJsonObject>* PagingObject = nullptr;
		const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
		if (!Root->TryGetObjectField(TEXT("paging"), PagingObject) || PagingObject == nullptr || !Root->TryGetArrayField(TEXT("elements"), Elements) ||
			Elements == nullptr)
		{
			return false;
		}
		OutPaging.FromJson(*PagingObject);
		OutRecords.Empty();
		for (const TSharedPtr<FJsonValue>& Element : *Elements)
		{
			const TSharedPtr<FJsonObject>* Object = nullptr;
			TSharedRef<RecordType> Record = MakeShared<RecordType>();
			if (Element.IsValid() && Element->TryGetObject(Object) && Object != nullptr && Record->FromJson(*Object))
			{
				OutRecords.Add(Record);
			}
		}
		return true;
	}

	/** The first offer completion of the process logs its line; the others do not. */
	bool bLoggedFirstOfferCompletion = false;
}

FOnlineCatalogServiceKovo::FOnlineCatalogServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FCommerceServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineCatalogServiceKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryCategoriesUrl"), QueryCategoriesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryCurrenciesUrl"), QueryCurrenciesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryOffersUrl"), QueryOffersUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryItemsUrl"), QueryItemsUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryItemsBulkUrl"), QueryItemsBulkUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QueryOffersBulkUrl"), QueryOffersBulkUrl);
}

FOnlineCatalogServiceKovo::~FOnlineCatalogServiceKovo()
{
	FInternationalization::Get().OnCultureChanged().Remove(CultureChangedHandle);
}

void FOnlineCatalogServiceKovo::Init()
{
	FBaseServiceKovo::Init();
	FInternationalization::Get().OnCultureChanged().Remove(CultureChangedHandle);
	CultureChangedHandle = FInternationalization::Get().OnCultureChanged().AddThreadSafeSP(this, &FOnlineCatalogServiceKovo::ClearCache);
}

void FOnlineCatalogServiceKovo::Shutdown()
{
	FInternationalization::Get().OnCultureChanged().Remove(CultureChangedHandle);
	CultureChangedHandle.Reset();
}

void FOnlineCatalogServiceKovo::ClearCache()
{
	KOVO_LOG(Log, TEXT("Flushing Catalog Service cached offers/items."));
	CachedOffers.Empty();
	CachedItems.Empty();
}

FString FOnlineCatalogServiceKovo::AppendFilterUrl(const FString& Url, const FOnlineCatalogFilterKovo& Filter)
{
	FString Result = Url;
	if (!Filter.IncludeCategories.IsEmpty() || !Filter.ExcludeCategories.IsEmpty())
	{
		FString Expression;
		if (!Filter.ExcludeCategories.IsEmpty())
		{
			Expression = FString(TEXT("!(")) + JoinPaths(Filter.ExcludeCategories) + TEXT(")");
		}
		if (!Filter.ExcludeCategories.IsEmpty() && !Filter.IncludeCategories.IsEmpty())
		{
			Expression += TEXT("|");
		}
		Expression += JoinPaths(Filter.IncludeCategories);
		Result = AppendSeparator(Result) + TEXT("category=") + FGenericPlatformHttp::UrlEncode(Expression);
	}
	if (!Filter.Statuses.IsEmpty())
	{
		Result = AppendSeparator(Result) + TEXT("status=") + FGenericPlatformHttp::UrlEncode(FString::Join(Filter.Statuses, TEXT("|")));
	}
	// Encoded so that a sort value cannot add parameters of its own.
	if (!Filter.SortBy.IsEmpty())
	{
		Result = AppendSeparator(Result) + TEXT("sortBy=") + FGenericPlatformHttp::UrlEncode(Filter.SortBy);
		if (!Filter.SortDir.IsEmpty())
		{
			Result = AppendSeparator(Result) + TEXT("sortDir=") + FGenericPlatformHttp::UrlEncode(Filter.SortDir);
		}
	}
	return Result;
}

bool FOnlineCatalogServiceKovo::ProcessCatalogRequest(const TSharedRef<IHttpRequest>& Request, FString& OutError)
{
	const IOnlineIdentityPtr Identity = KovoSubsystem->GetIdentityInterface();
	const FUniqueNetIdPtr UserId = Identity.IsValid() ? Identity->GetUniquePlayerId(0) : nullptr;
	if (GetDravikStore().IsEmpty() || !UserId.IsValid() || !UserId->IsValid())
	{
		return KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, OutError);
	}
	return KovoSubsystem->ProcessRequestAsUser(*this, *UserId, Request, OutError);
}

bool FOnlineCatalogServiceKovo::StartQuery(const TSharedRef<FOnlineHttpRequest>& Request, const FString& Url, const FString& StartLine,
	FString& OutError)
{
	Request->SetURL(Url);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(TEXT("GET"));
	KOVO_LOG(Verbose, TEXT("%s"), *StartLine);
	if (ProcessCatalogRequest(Request, OutError))
	{
		return true;
	}
	// The subsystem cancels a refused request: its completion must not report it again.
	Request->OnProcessRequestComplete().Unbind();
	return false;
}

bool FOnlineCatalogServiceKovo::QueryCategories(const FPagedQuery& Page, const FOnQueryCategoriesCompleteKovoDelegate& OnComplete)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineCatalogServiceKovo::QueryCategories_HttpRequestComplete);
	PendingCategoryQueries.Add(Request, OnComplete);
	FString Error;
	if (StartQuery(Request, AppendPageUrl(GetBaseUrl() + QueryCategoriesUrl, Page), TEXT("Starting QueryCategories request."), Error))
	{
		return true;
	}
	PendingCategoryQueries.Remove(Request);
	KOVO_LOG(Warning, TEXT("QueryCategories request failed. %s"), *Error);
	OnComplete.ExecuteIfBound(false, Error);
	TriggerQueryCategoriesCompleteDelegates(false, Error);
	return false;
}

bool FOnlineCatalogServiceKovo::QueryCurrencies(const FPagedQuery& Page)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineCatalogServiceKovo::QueryCurrencies_HttpRequestComplete);
	FString Error;
	if (StartQuery(Request, AppendPageUrl(GetBaseUrl() + QueryCurrenciesUrl, Page), TEXT("Starting QueryCurrencies request."), Error))
	{
		return true;
	}
	KOVO_LOG(Warning, TEXT("QueryCurrencies request failed. %s"), *Error);
	TriggerQueryCurrenciesCompleteDelegates(false, Error);
	return false;
}

bool FOnlineCatalogServiceKovo::QueryOffersByFilter(const FString& Namespace, const FOnlineCatalogFilterKovo& Filter, const FRegionInfo& Region,
	const FPagedQuery& Page, const FOnQueryOffersCompleteKovoDelegate& OnComplete)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FOnlineCatalogPendingQueryKovo& Pending = PendingOfferQueries.Add(Request, FOnlineCatalogPendingQueryKovo());
	Pending.Filter = Filter;
	Pending.Namespace = Namespace;
	Pending.OnOffersComplete = OnComplete;
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineCatalogServiceKovo::QueryOffers_HttpRequestComplete);
	Request->SetResponseReader(&ReadOffersAnswer, FKovoQueryResult::GetOffThreadReadMinBytes());

	// The namespace is encoded so that it stays one path segment.
	FString Url = GetBaseUrl() + QueryOffersUrl.Replace(TEXT("`namespace"), *OnlineServiceKovo::EncodePathSegment(Namespace), ESearchCase::IgnoreCase);
	Url = AppendPageUrl(AppendRegionUrl(AppendFilterUrl(Url, Filter), Region), Page);
	Url = AppendSeparator(Url) + TEXT("returnItemDetails=false");

	FString Error;
	if (StartQuery(Request, Url, FString::Printf(TEXT("Starting QueryOffersByFilter [%s] request."), *Namespace), Error))
	{
		return true;
	}
	PendingOfferQueries.Remove(Request);
	KOVO_LOG(Warning, TEXT("QueryOffersByFilter request failed. %s"), *Error);
	FireOffersComplete(OnComplete, false, TArray<FString>(), Namespace, FOnlineCatalogPagingKovo(), Error);
	return false;
}

bool FOnlineCatalogServiceKovo::QueryOffersById(const TArray<FString>& OfferIds, const FRegionInfo& Region,
	const FOnQueryOffersCompleteKovoDelegate& OnComplete)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FOnlineCatalogPendingQueryKovo& Pending = PendingOfferQueries.Add(Request, FOnlineCatalogPendingQueryKovo());
	Pending.Ids = OfferIds;
	Pending.OnOffersComplete = OnComplete;
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineCatalogServiceKovo::QueryOffers_HttpRequestComplete);
	Request->SetResponseReader(&ReadOffersAnswer, FKovoQueryResult::GetOffThreadReadMinBytes());

	FString Url = GetBaseUrl() + QueryOffersBulkUrl + TEXT("?");
	for (const FString& OfferId : OfferIds)
	{
		Url += TEXT("id=") + FGenericPlatformHttp::UrlEncode(OfferId) + TEXT("&");
	}
	Url = AppendRegionUrl(Url + TEXT("returnItemDetails=false"), Region);

	FString Error;
	if (StartQuery(Request, Url, TEXT("Starting QueryOffersById request."), Error))
	{
		return true;
	}
	PendingOfferQueries.Remove(Request);
	KOVO_LOG(Warning, TEXT("QueryOffersById request failed. %s"), *Error);
	FireOffersComplete(OnComplete, false, TArray<FString>(), FString(), FOnlineCatalogPagingKovo(), Error);
	return false;
}

bool FOnlineCatalogServiceKovo::QueryItemsByFilter(const FString& Namespace, const FOnlineCatalogFilterKovo& Filter, const FRegionInfo& Region,
	const FPagedQuery& Page)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FOnlineCatalogPendingQueryKovo& Pending = PendingItemQueries.Add(Request, FOnlineCatalogPendingQueryKovo());
	Pending.Filter = Filter;
	Pending.Namespace = Namespace;
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineCatalogServiceKovo::QueryItems_HttpRequestComplete);
	FItemsAnswerRead::ReadOffGameThread(*Request);

	FString Url = GetBaseUrl() + QueryItemsUrl.Replace(TEXT("`namespace"), *OnlineServiceKovo::EncodePathSegment(Namespace), ESearchCase::IgnoreCase);
	Url = AppendPageUrl(AppendRegionUrl(AppendFilterUrl(Url, Filter), Region), Page);

	FString Error;
	if (StartQuery(Request, Url, FString::Printf(TEXT("Starting QueryItemsByFilter [%s] request."), *Namespace), Error))
	{
		return true;
	}
	PendingItemQueries.Remove(Request);
	KOVO_LOG(Warning, TEXT("QueryItemsByFilter request failed. %s"), *Error);
	TriggerQueryItemsCompleteDelegates(false, TArray<FString>(), Namespace, FOnlineCatalogPagingKovo(), Error);
	return false;
}

bool FOnlineCatalogServiceKovo::QueryItemsById(const TArray<FString>& ItemIds, const FRegionInfo& Region)
{
	FString Error;
	if (ItemIds.IsEmpty())
	{
		Error = TEXT("No items");
	}
	else
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		FOnlineCatalogPendingQueryKovo& Pending = PendingItemQueries.Add(Request, FOnlineCatalogPendingQueryKovo());
		Pending.Ids = ItemIds;
		Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineCatalogServiceKovo::QueryItems_HttpRequestComplete);
		FItemsAnswerRead::ReadOffGameThread(*Request);

		TArray<FString> Parameters;
		for (const FString& ItemId : ItemIds)
		{
			Parameters.Add(FString(TEXT("id=")) + FGenericPlatformHttp::UrlEncode(ItemId));
		}
		const FString Url = AppendRegionUrl(GetBaseUrl() + QueryItemsBulkUrl + TEXT("?") + FString::Join(Parameters, TEXT("&")), Region);
		if (StartQuery(Request, Url, TEXT("Starting QueryItemsById request."), Error))
		{
			return true;
		}
		PendingItemQueries.Remove(Request);
	}
	KOVO_LOG(Warning, TEXT("QueryItemsById request failed. %s"), *Error);
	TriggerQueryItemsCompleteDelegates(false, TArray<FString>(), FString(), FOnlineCatalogPagingKovo(), Error);
	return false;
}

void FOnlineCatalogServiceKovo::GetCategories(TArray<TSharedRef<FOnlineCatalogCategoryKovo>>& OutCategories) const
{
	OutCategories = Categories;
}

void FOnlineCatalogServiceKovo::GetCurrencies(TArray<TSharedRef<FOnlineCatalogCurrencyKovo>>& OutCurrencies) const
{
	OutCurrencies = Currencies;
}

TSharedPtr<FOnlineCatalogOfferKovo> FOnlineCatalogServiceKovo::GetOffer(const FString& OfferId) const
{
	return FindRecord(CachedOffers, OfferId);
}

void FOnlineCatalogServiceKovo::GetOffers(const FString& Namespace, TArray<TSharedRef<FOnlineCatalogOfferKovo>>& OutOffers) const
{
	CopyRecords(CachedOffers, Namespace, OutOffers);
}

bool FOnlineCatalogServiceKovo::RemoveCachedOffers(const FString& Namespace)
{
	return CachedOffers.Remove(Namespace) > 0;
}

TSharedPtr<FOnlineCatalogItemKovo> FOnlineCatalogServiceKovo::GetItem(const FString& ItemId) const
{
	return FindRecord(CachedItems, ItemId);
}

void FOnlineCatalogServiceKovo::GetItems(const FString& Namespace, TArray<TSharedRef<FOnlineCatalogItemKovo>>& OutItems) const
{
	CopyRecords(CachedItems, Namespace, OutItems);
}

bool FOnlineCatalogServiceKovo::RemoveCachedItems(const FString& Namespace)
{
	return CachedItems.Remove(Namespace) > 0;
}

bool FOnlineCatalogServiceKovo::CacheOffer(const FOnlineCatalogOfferKovo& Offer)
{
	return CacheRecord(CachedOffers, FOnlineCatalogOfferKovo(Offer));
}

bool FOnlineCatalogServiceKovo::CacheItem(const FOnlineCatalogItemKovo& Item)
{
	return CacheRecord(CachedItems, FOnlineCatalogItemKovo(Item));
}

bool FOnlineCatalogServiceKovo::ReadAnswer(const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
	ECompleteLog Log, const TFunction<bool(const TSharedPtr<FJsonObject>& Root)>& Read, FString& OutError)
{
	KovoSubsystem->TrackRequest(Request, FName(*(FString(TEXT("OnlineCatalogService.")) + Name)));
	FKovoQueryResult Result;
	bool bRead = false;
	TSharedPtr<FJsonValue> Content;
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content))
	{
		OutError = Result.GetErrorMessage().ToString();
	}
	else
	{
		if (Log == ECompleteLog::WithBody)
		{
			KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d response=%s"), Name, *RequestUrl(Request), ResponseCode(Response),
				*ResponseBody(Response));
		}
		else if (Log == ECompleteLog::WithoutBody || !bLoggedFirstOfferCompletion)
		{
			if (Log == ECompleteLog::FirstWithoutBody)
			{
				bLoggedFirstOfferCompletion = true;
			}
			KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d"), Name, *RequestUrl(Request), ResponseCode(Response));
		}
		const TSharedPtr<FJsonObject> Root = GetContentObject(Content);
		bRead = Root.IsValid() && Read(Root);
		if (!bRead)
		{
			OutError = TEXT("Invalid response payload");
		}
	}
	if (!OutError.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("%s request failed. %s"), Name, *OutError);
	}
	return bRead;
}

void FOnlineCatalogServiceKovo::QueryCategories_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FOnQueryCategoriesCompleteKovoDelegate OnComplete;
	PendingCategoryQueries.RemoveAndCopyValue(Request, OnComplete);
	FString Error;
	const bool bWasSuccessful = ReadAnswer(TEXT("QueryCategories"), Request, Response, bSucceeded, ECompleteLog::WithBody,
		[this](const TSharedPtr<FJsonObject>& Root)
		{
			FOnlineCatalogPagingKovo Paging;
			return ReadPagedRecords(Root, Paging, Categories);
		},
		Error);
	OnComplete.ExecuteIfBound(bWasSuccessful, Error);
	TriggerQueryCategoriesCompleteDelegates(bWasSuccessful, Error);
}

void FOnlineCatalogServiceKovo::QueryCurrencies_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FString Error;
	const bool bWasSuccessful = ReadAnswer(TEXT("QueryCurrencies"), Request, Response, bSucceeded, ECompleteLog::WithBody,
		[this](const TSharedPtr<FJsonObject>& Root)
		{
			FOnlineCatalogPagingKovo Paging;
			return ReadPagedRecords(Root, Paging, Currencies);
		},
		Error);
	TriggerQueryCurrenciesCompleteDelegates(bWasSuccessful, Error);
}

bool FOnlineCatalogServiceKovo::ProcessOfferJson(const TSharedPtr<FJsonObject>& Object, FString& OutOfferId)
{
	FOnlineCatalogOfferKovo Offer;
	if (!ReadOfferJson(Object, Offer))
	{
		return false;
	}
	OutOfferId = Offer.Id;
	return CacheRecord(CachedOffers, MoveTemp(Offer));
}

void FOnlineCatalogServiceKovo::QueryOffers_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FOnlineCatalogPendingQueryKovo Pending;
	PendingOfferQueries.RemoveAndCopyValue(Request, Pending);
	FString Error;
	FOnlineCatalogPagingKovo Paging;
	TArray<FString> OfferIds;
	const bool bWasSuccessful = ReadAnswer(TEXT("QueryOffers"), Request, Response, bSucceeded, ECompleteLog::FirstWithoutBody,
		[this, &Paging, &OfferIds, &Response](const TSharedPtr<FJsonObject>& Root)
		{
			// Read off the game thread when the answer was big: only the caching is left.
			if (FOffersAnswerRead* Read = FKovoAnswerRead::Of<FOffersAnswerRead>(Response); Read && Read->bRecordsRead)
			{
				Paging = Read->Paging;
				for (FOnlineCatalogOfferKovo& Offer : Read->Offers)
				{
					FString OfferId = Offer.Id;
					if (CacheRecord(CachedOffers, MoveTemp(Offer)))
					{
						OfferIds.Add(MoveTemp(OfferId));
					}
				}
				return true;
			}
			TArray<TSharedPtr<FJsonObject>> Objects;
			CollectElements(Root, Paging, Objects);
			for (const TSharedPtr<FJsonObject>& Object : Objects)
			{
				FString OfferId;
				if (ProcessOfferJson(Object, OfferId))
				{
					OfferIds.Add(OfferId);
				}
			}
			return true;
		},
		Error);

	if (!OfferIds.IsEmpty())
	{
		const FOnlinePriceEngineServiceKovoPtr PriceEngine = KovoSubsystem->GetKovoPriceEngineService();
		if (PriceEngine.IsValid() && PriceEngine->GetKovoConfiguration().ServiceName.IsEmpty())
		{
			KOVO_LOG(Verbose, TEXT("Price Engine service is not configured, skipping price engine query"));
		}
		else if (PriceEngine.IsValid())
		{
			// A query by id prices the namespace of its first cached offer, and reports it.
			FString& Namespace = Pending.Namespace;
			if (Namespace.IsEmpty())
			{
				for (const FString& OfferId : OfferIds)
				{
					if (const TSharedPtr<FOnlineCatalogOfferKovo> Offer = GetOffer(OfferId))
					{
						Namespace = Offer->Namespace;
						break;
					}
				}
			}
			const IOnlineIdentityPtr Identity = KovoSubsystem->GetIdentityInterface();
			const FUniqueNetIdPtr UserId = Identity.IsValid() ? Identity->GetUniquePlayerId(0) : nullptr;
			if (UserId.IsValid() && UserId->IsValid())
			{
				PriceEngine->QueryOfferPromotions(*UserId, OfferIds, Namespace,
					FOnQueryOfferPromotionsComplete::CreateThreadSafeSP(AsShared(), &FOnlineCatalogServiceKovo::OnQueryPromotionsComplete, Paging,
						Pending.OnOffersComplete));
				return;
			}
		}
		KOVO_LOG(Error, TEXT("Unable to query Price Engine, offers will not have any sales/discounts applied"));
	}
	FireOffersComplete(Pending.OnOffersComplete, bWasSuccessful, OfferIds, Pending.Namespace, Paging, Error);
}

void FOnlineCatalogServiceKovo::OnQueryPromotionsComplete(bool bWasSuccessful, const TArray<FString>& OfferIds, const FString& Namespace,
	const FString& Error, FOnlineCatalogPagingKovo Paging, FOnQueryOffersCompleteKovoDelegate OnComplete)
{
	const FOnlinePriceEngineServiceKovoPtr PriceEngine = KovoSubsystem->GetKovoPriceEngineService();
	if (bWasSuccessful && !OfferIds.IsEmpty() && PriceEngine.IsValid())
	{
		TArray<TSharedPtr<FOnlineOfferPromotionKovo>> Promotions;
		PriceEngine->GetOfferPromotions(Namespace, Promotions);
		const TMap<FString, TSharedRef<FOnlineCatalogOfferKovo>>* NamespaceOffers = CachedOffers.Find(Namespace);
		for (const TSharedPtr<FOnlineOfferPromotionKovo>& Promotion : Promotions)
		{
			// Prices are per namespace: an offer of the same id elsewhere keeps its own.
			const TSharedRef<FOnlineCatalogOfferKovo>* Found = NamespaceOffers ? NamespaceOffers->Find(Promotion->OfferId) : nullptr;
			if (Found == nullptr)
			{
				KOVO_LOG(Warning, TEXT("OnQueryPromotionsComplete Found promotion without match Offer Id: %s"), *Promotion->OfferId);
				continue;
			}
			FOnlineCatalogOfferKovo& Offer = **Found;
			// An amount the answer did not carry (-1) leaves the catalog's own.
			if (Promotion->Price.OriginalUnitPrice >= 0)
			{
				Offer.BasePrice = Promotion->Price.OriginalUnitPrice;
			}
			if (Promotion->Price.UnitPrice >= 0)
			{
				Offer.Price = Promotion->Price.UnitPrice;
			}
			if (!Promotion->Price.CurrencyCode.IsEmpty())
			{
				Offer.CurrencyCode = Promotion->Price.CurrencyCode;
			}
			for (const FOnlineOfferPromotionRuleKovo& Rule : Promotion->AppliedRules)
			{
				// A rule without an end date does not end the offer.
				if (Rule.EndDate.GetTicks() > 0 && Rule.EndDate < Offer.ExpirationDate)
				{
					Offer.ExpirationDate = Rule.EndDate;
				}
				Offer.DiscountType = DiscountTypeFromString(Rule.DiscountSetting.DiscountType);
			}
		}
	}
	FireOffersComplete(OnComplete, bWasSuccessful, OfferIds, Namespace, Paging, Error);
}

void FOnlineCatalogServiceKovo::QueryItems_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FOnlineCatalogPendingQueryKovo Pending;
	PendingItemQueries.RemoveAndCopyValue(Request, Pending);
	FString Error;
	FOnlineCatalogPagingKovo Paging;
	TArray<FString> ItemIds;
	const bool bWasSuccessful = ReadAnswer(TEXT("QueryItems"), Request, Response, bSucceeded, ECompleteLog::WithoutBody,
		[this, &Paging, &ItemIds, &Response](const TSharedPtr<FJsonObject>& Root)
		{
			FItemsAnswerRecords Records = FItemsAnswerRead::Take(Response, MakeShared<FJsonValueObject>(Root));
			Paging = Records.Paging;
			for (const FOnlineCatalogItemKovo& Item : Records.Items)
			{
				if (CacheItem(Item))
				{
					ItemIds.Add(Item.Id);
				}
			}
			return true;
		},
		Error);
	TriggerQueryItemsCompleteDelegates(bWasSuccessful, ItemIds, Pending.Namespace, Paging, Error);
}

void FOnlineCatalogServiceKovo::FireOffersComplete(const FOnQueryOffersCompleteKovoDelegate& OnComplete, bool bWasSuccessful,
	const TArray<FString>& OfferIds, const FString& Namespace, const FOnlineCatalogPagingKovo& Paging, const FString& Error)
{
	OnComplete.ExecuteIfBound(bWasSuccessful, OfferIds, Namespace, Paging, Error);
	TriggerQueryOffersCompleteDelegates(bWasSuccessful, OfferIds, Namespace, Paging, Error);
}

FDelegateHandle FOnlineCatalogServiceKovo::AddQueryCategoriesCompleteDelegate_Handle(const FOnQueryCategoriesCompleteKovoDelegate& Delegate)
{
	return QueryCategoriesComplete.Add(Delegate);
}

void FOnlineCatalogServiceKovo::ClearQueryCategoriesCompleteDelegate_Handle(FDelegateHandle& Handle)
{
	QueryCategoriesComplete.Remove(Handle);
	Handle.Reset();
}

void FOnlineCatalogServiceKovo::TriggerQueryCategoriesCompleteDelegates(bool bWasSuccessful, const FString& Error)
{
	QueryCategoriesComplete.Broadcast(bWasSuccessful, Error);
}

FDelegateHandle FOnlineCatalogServiceKovo::AddQueryCurrenciesCompleteDelegate_Handle(const FOnQueryCurrenciesCompleteKovoDelegate& Delegate)
{
	return QueryCurrenciesComplete.Add(Delegate);
}

void FOnlineCatalogServiceKovo::ClearQueryCurrenciesCompleteDelegate_Handle(FDelegateHandle& Handle)
{
	QueryCurrenciesComplete.Remove(Handle);
	Handle.Reset();
}

void FOnlineCatalogServiceKovo::TriggerQueryCurrenciesCompleteDelegates(bool bWasSuccessful, const FString& Error)
{
	QueryCurrenciesComplete.Broadcast(bWasSuccessful, Error);
}

FDelegateHandle FOnlineCatalogServiceKovo::AddQueryOffersCompleteDelegate_Handle(const FOnQueryOffersCompleteKovoDelegate& Delegate)
{
	return QueryOffersComplete.Add(Delegate);
}

void FOnlineCatalogServiceKovo::ClearQueryOffersCompleteDelegate_Handle(FDelegateHandle& Handle)
{
	QueryOffersComplete.Remove(Handle);
	Handle.Reset();
}

void FOnlineCatalogServiceKovo::TriggerQueryOffersCompleteDelegates(bool bWasSuccessful, const TArray<FString>& OfferIds, const FString& Namespace,
	const FOnlineCatalogPagingKovo& Paging, const FString& Error)
{
	QueryOffersComplete.Broadcast(bWasSuccessful, OfferIds, Namespace, Paging, Error);
}

FDelegateHandle FOnlineCatalogServiceKovo::AddQueryItemsCompleteDelegate_Handle(const FOnQueryItemsCompleteKovoDelegate& Delegate)
{
	return QueryItemsComplete.Add(Delegate);
}

void FOnlineCatalogServiceKovo::ClearQueryItemsCompleteDelegate_Handle(FDelegateHandle& Handle)
{
	QueryItemsComplete.Remove(Handle);
	Handle.Reset();
}

void FOnlineCatalogServiceKovo::TriggerQueryItemsCompleteDelegates(bool bWasSuccessful, const TArray<FString>& ItemIds, const FString& Namespace,
	const FOnlineCatalogPagingKovo& Paging, const FString& Error)
{
	QueryItemsComplete.Broadcast(bWasSuccessful, ItemIds, Namespace, Paging, Error);
}
